/*
 * Tracks how a host drives one effect and reports calls that break the protocol. Dispatcher calls
 * are bracketed by beforeDispatch, which judges the opcode against the current lifecycle, and
 * afterDispatch, which moves it. Process calls are counted in and out, and what they reveal is
 * normally parked as bits in waiting_ until the next beforeDispatch delivers it. Reports from
 * every instance go through one program-wide handler.
 */
#include "vst/HostContract.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace vst {
namespace {

constexpr bool kChecked = kHostChecks != HostChecks::off;
constexpr auto kRelaxed = std::memory_order_relaxed;

std::uint32_t bitOf(HostMisbehaviour what) { return 1u << static_cast<unsigned>(what); }

// Shared by all instances, one bit per kind: nullPointer is enumerator 5, so its bit is 32.
// fetch_or returns the earlier mask, so only one of several racing threads sees the bit clear and
// prints.
std::atomic<std::uint32_t> kindsLogged{0};

void logOncePerKind(HostMisbehaviour what, bool abort) {
  const bool first = (kindsLogged.fetch_or(bitOf(what), kRelaxed) & bitOf(what)) == 0;
  if (first || abort) std::fprintf(stderr, "vst: host misbehaviour: %s\n", describe(what));
  if (abort) std::abort();
}

std::atomic<HostCheckHandler> handler{logOncePerKind};

void report(HostMisbehaviour what) {
  const bool abort = kHostChecks == HostChecks::strict && breaksInstance(what);
  handler.load(std::memory_order_acquire)(what, abort);
}

}  // namespace

const char* describe(HostMisbehaviour what) {
  switch (what) {
    case HostMisbehaviour::processWhileSuspended: return "a process call while not resumed (effMainsChanged 1)";
    case HostMisbehaviour::openWhenOpen: return "effOpen on an effect that is already open";
    case HostMisbehaviour::resumeBeforeOpen: return "effMainsChanged 1 (resume) before effOpen";
    case HostMisbehaviour::setupWhileResumed: return "the sample rate or block size set while resumed";
    case HostMisbehaviour::closeWhileResumed: return "effClose without effMainsChanged 0 (suspend) first";
    case HostMisbehaviour::nullPointer: return "a null pointer for an opcode that needs one";
    case HostMisbehaviour::nullChannels: return "a process call without its channel pointers";
    case HostMisbehaviour::overlappingProcess: return "a process call while another runs on the same effect";
    case HostMisbehaviour::closeWhileProcessing: return "effClose while a process call runs";
  }
  return "an unknown misbehaviour";
}

// A report already under way on another thread may still call the old handler after this returns,
// so that handler must stay callable.
HostCheckHandler setHostCheckHandler(HostCheckHandler next) {
  return handler.exchange(next ? next : logOncePerKind, std::memory_order_acq_rel);
}

void HostContract::beforeDispatch(VstInt32 opcode, VstIntPtr value, bool pointerMissing) {
  if (!kChecked) return;
  reportWaiting();
  const Lifecycle now = lifecycle();
  if (pointerMissing) report(HostMisbehaviour::nullPointer);
  switch (opcode) {
    case effOpen:
      if (now != Lifecycle::created) report(HostMisbehaviour::openWhenOpen);
      break;
    case effMainsChanged:
      if (value != 0 && now == Lifecycle::created) report(HostMisbehaviour::resumeBeforeOpen);
      break;
    case effSetSampleRate:
    case effSetBlockSize:
      if (now == Lifecycle::resumed) report(HostMisbehaviour::setupWhileResumed);
      break;
    case effClose:
      if (now == Lifecycle::resumed) report(HostMisbehaviour::closeWhileResumed);
      // The acquire load pairs with the release in leaveProcess: once it reads 0, the finished
      // process call's writes are visible to the thread about to close the effect.
      if (processCalls_.load(std::memory_order_acquire) != 0) {
        report(HostMisbehaviour::closeWhileProcessing);
        while (processCalls_.load(std::memory_order_acquire) != 0) std::this_thread::yield();
      }
      break;
    default: break;
  }
}

// Tracked in every build: it costs a store per lifecycle call and nothing on
// the audio path.
void HostContract::afterDispatch(VstInt32 opcode, VstIntPtr value) {
  // A repeated effOpen changes nothing, so it cannot pull a resumed effect back to open. A resume
  // from created still goes to resumed, while a suspend in created leaves it there.
  const Lifecycle now = lifecycle();
  if (opcode == effOpen && now == Lifecycle::created) state_.store(Lifecycle::open, kRelaxed);
  if (opcode == effMainsChanged) {
    if (value != 0) state_.store(Lifecycle::resumed, kRelaxed);
    else if (now == Lifecycle::resumed) state_.store(Lifecycle::open, kRelaxed);
  }
}

bool HostContract::enterCheckedProcess() {
  // The count before the add decides: a second caller finds 1, takes its own increment back (2 to
  // 1) and is refused. A refused caller must therefore not call leaveProcess.
  if (processCalls_.fetch_add(1, std::memory_order_acquire) != 0) {
    processCalls_.fetch_sub(1, std::memory_order_release);
    if (kHostChecks == HostChecks::strict) report(HostMisbehaviour::overlappingProcess);
    else noteFromAudioThread(HostMisbehaviour::overlappingProcess);
    return false;
  }
  // Only noted, not refused: the call still runs.
  if (lifecycle() != Lifecycle::resumed) noteFromAudioThread(HostMisbehaviour::processWhileSuspended);
  return true;
}

void HostContract::noteFromAudioThread(HostMisbehaviour what) {
  if (kChecked) waiting_.fetch_or(bitOf(what), kRelaxed);
}

void HostContract::reportWaiting() {
  // Taking and clearing in one step keeps a bit set meanwhile for the next dispatcher call. A mask
  // of 65 (bits 0 and 6) gives processWhileSuspended, then nullChannels; repeats of a kind merge
  // into one report.
  const std::uint32_t waiting = waiting_.exchange(0, kRelaxed);
  for (int kind = 0; kind < kHostMisbehaviourKinds; ++kind)
    if (waiting & (1u << kind)) report(static_cast<HostMisbehaviour>(kind));
}

}  // namespace vst
