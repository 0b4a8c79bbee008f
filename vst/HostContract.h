// What the plug-in side of the interface expects of its host, and what it does
// when a host breaks it. The effect moves through three lifecycle states:
// created (the entry returned its record), open (after effOpen; also after a
// suspend) and resumed (between effMainsChanged 1 and 0). Processing belongs
// in resumed, one call at a time on the audio thread; the sample rate and
// block size are set while not resumed; effClose comes last, never while a
// process call runs.
//
// How closely that is watched is fixed when the layer is compiled
// (VST_HOST_CHECKS, from the build's SOLVANE_HOST_CHECKS):
//   off     nothing is checked: every call gets the layer's usual answer, a
//           silent refusal for what it cannot take (null buffers and the like)
//   log     each kind of misbehaviour is reported (by default one line on
//           stderr, the first time in the program); the answers stay the same.
//           The two kinds that would break the instance (a process call while
//           another runs, effClose during a process call) get a safe answer
//           instead: the second process call is skipped, effClose waits for
//           the running call to end.
//   strict  as log, and those two kinds abort the program.
// Reports from the audio thread wait in the instance until the host's next
// dispatcher call, so that the audio path does no I/O.
#pragma once

#include <atomic>
#include <cstdint>

#include "vst/aeffect.h"

#ifndef VST_HOST_CHECKS
#define VST_HOST_CHECKS 0
#endif

namespace vst {

enum class HostChecks : std::uint8_t { off = 0, log = 1, strict = 2 };
inline constexpr HostChecks kHostChecks = static_cast<HostChecks>(VST_HOST_CHECKS);
static_assert(VST_HOST_CHECKS >= 0 && VST_HOST_CHECKS <= 2, "VST_HOST_CHECKS is 0 (off), 1 (log) or 2 (strict)");

enum class Lifecycle : std::uint8_t { created, open, resumed };

enum class HostMisbehaviour : std::uint8_t {
  processWhileSuspended,  // a process call outside resumed
  openWhenOpen,           // effOpen after the effect was opened
  resumeBeforeOpen,       // effMainsChanged 1 before effOpen
  setupWhileResumed,      // effSetSampleRate or effSetBlockSize while resumed
  closeWhileResumed,      // effClose without effMainsChanged 0 first
  nullPointer,            // no pointer for an opcode that reads or writes one
  nullChannels,           // a process call without its channel pointers
  overlappingProcess,     // a process call while another runs on the instance
  closeWhileProcessing,   // effClose while a process call runs
};
inline constexpr int kHostMisbehaviourKinds = 9;

// The kinds after which the instance cannot go on as the host expects.
constexpr bool breaksInstance(HostMisbehaviour what) {
  return what == HostMisbehaviour::overlappingProcess || what == HostMisbehaviour::closeWhileProcessing;
}

// One line saying what the host did.
const char* describe(HostMisbehaviour what);

// Receives every misbehaviour that the checks see; `abort` is set in strict
// builds for the kinds that break the instance. A handler that returns even
// so gets the safe answer described above. Null restores the default handler
// (one line on stderr per kind and program, then std::abort() when asked).
// Returns the handler it replaces. Any thread.
using HostCheckHandler = void (*)(HostMisbehaviour what, bool abort);
HostCheckHandler setHostCheckHandler(HostCheckHandler handler);

// The checks' state for one effect instance, kept by the record's entry
// points (not by the overrides, which may be replaced).
class HostContract {
 public:
  Lifecycle lifecycle() const { return state_.load(std::memory_order_relaxed); }

  // Dispatcher, before the opcode runs: reports what the call breaks and the
  // audio thread's waiting reports. For effClose, returns only once no
  // process call runs.
  void beforeDispatch(VstInt32 opcode, VstIntPtr value, bool pointerMissing);
  // Dispatcher, after the opcode ran (not after effClose): the lifecycle moves.
  void afterDispatch(VstInt32 opcode, VstIntPtr value);

  // Audio thread, around each process call. False: skip this call. Nothing
  // at all in unchecked builds.
  bool enterProcess() { return kHostChecks == HostChecks::off || enterCheckedProcess(); }
  void leaveProcess() {
    if (kHostChecks != HostChecks::off) processCalls_.fetch_sub(1, std::memory_order_release);
  }
  void noteMissingChannels() { noteFromAudioThread(HostMisbehaviour::nullChannels); }

 private:
  bool enterCheckedProcess();
  void noteFromAudioThread(HostMisbehaviour what);
  void reportWaiting();

  std::atomic<Lifecycle> state_{Lifecycle::created};
  std::atomic<int> processCalls_{0};
  std::atomic<std::uint32_t> waiting_{0};  // one bit per HostMisbehaviour
};

}  // namespace vst
