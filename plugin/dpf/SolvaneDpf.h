// The plug-in behind the framework's instance pointer (what its wrapper's
// getInstancePointer() returns), for a format entry that calls it without the
// framework's per-call work: a block as the framework's own run() hands it on,
// a note of which audio buses the host has switched off (VST3 lets a host
// switch buses off; the entry keeps the framework's own map of them all on and
// hands the plug-in silence for an input that is off, and a spare buffer of
// the plug-in's for an output that is off), and that spare buffer. All buses
// start on; the entry keeps the note as the host switches. An entry
// whose framework wrapper offers no instance pointer takes the instance that
// its creating call has just made on the same thread.
#pragma once

#include <cstdint>

namespace solvane::dpf {

struct Direct {
  // The frames each channel of the spare output buffer holds.
  static constexpr uint32_t kSpareFrames = 4096;

  // [audio] One block, exactly as the framework's run() of it.
  static void run(void* instance, const float** inputs, float** outputs, uint32_t frames);
  // [main] After the framework has switched bus `index` itself. Solvane's
  // ports sit on the first bus each way; an index of 16 or more holds none.
  static void setBusOn(void* instance, bool input, int index, bool on);
  // [audio] Whether the first bus that way (Solvane's ports) is on.
  static bool firstBusOn(void* instance, bool input);
  // [audio] Two channels of kSpareFrames frames for output nobody takes:
  // written, never read.
  static float* const* spareOutputs(void* instance);
  // [main] The instance made last on this thread, once (null after).
  static void* takeLastMade();
};

}  // namespace solvane::dpf
