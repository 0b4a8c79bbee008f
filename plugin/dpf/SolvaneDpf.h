// The plug-in behind the framework's instance pointer (what its wrapper's
// getInstancePointer() returns), for a format entry that calls it without the
// framework's per-call work: a block as the framework's own run() hands it on,
// and a note of which audio buses the host has switched off (VST3 lets a host
// switch buses off; the framework then maps the channels of what is left on
// its own terms, so an entry leaves such blocks to it). All buses start on;
// the entry keeps the note as the host switches. An entry
// whose framework wrapper offers no instance pointer takes the instance that
// its creating call has just made on the same thread.
#pragma once

#include <cstdint>

namespace solvane::dpf {

struct Direct {
  // [audio] One block, exactly as the framework's run() of it.
  static void run(void* instance, const float** inputs, float** outputs, uint32_t frames);
  // [main] After the framework has switched bus `index` itself. Solvane's
  // ports sit on the first bus each way; an index of 16 or more holds none.
  static void setBusOn(void* instance, bool input, int index, bool on);
  // [audio] No bus switched off.
  static bool busesOn(void* instance);
  // [main] The instance made last on this thread, once (null after).
  static void* takeLastMade();
};

}  // namespace solvane::dpf
