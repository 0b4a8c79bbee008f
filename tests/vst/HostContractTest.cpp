// The layer's watch over its host: the lifecycle that the host's calls move,
// the misbehaviour each wrong order reports (in checked builds; none in
// unchecked ones), answers that stay what they are without the checks, and
// the safe answers to the two calls that would break an instance.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestEffect.h"

namespace {

using vst::HostMisbehaviour;
using vst::Lifecycle;
using vsttest::Host;
using vsttest::TestEffect;

// True in the strict mode as well as in any that only reports; a compile-time constant, so one
// test source serves all builds.
constexpr bool kChecked = vst::kHostChecks != vst::HostChecks::off;

// One call of the handler. `abort` keeps what the layer asked for, so a test can check it without
// the process ending.
struct Report {
  HostMisbehaviour what;
  bool abort;
};

// Reports can arrive on a thread other than the test's: in the close test the closer thread
// records while the test thread polls.
std::mutex reportsMutex;
std::vector<Report> reports;

// Stands in for the standard handler and returns even when `abort` is true, which lets the tests
// run on in strict builds.
void record(HostMisbehaviour what, bool abort) {
  const std::lock_guard<std::mutex> lock(reportsMutex);
  reports.push_back({what, abort});
}

// Copies under the lock, so callers compare a snapshot while other threads may still be recording.
std::vector<HostMisbehaviour> reportedKinds() {
  const std::lock_guard<std::mutex> lock(reportsMutex);
  std::vector<HostMisbehaviour> kinds;
  kinds.reserve(reports.size());
  for (const Report& r : reports) kinds.push_back(r.what);
  return kinds;
}

// Puts `record` in place for the length of one test and gives the former handler back afterwards.
// The list is cleared first, as it is global and would carry reports over from the test before.
class HostContract : public ::testing::Test {
 protected:
  void SetUp() override {
    reports.clear();
    previous_ = vst::setHostCheckHandler(record);
  }
  void TearDown() override { vst::setHostCheckHandler(previous_); }

  // Turns a checked build's expectation into the one for this build: without checks nothing may be
  // reported, whatever the host did.
  static std::vector<HostMisbehaviour> expected(const std::vector<HostMisbehaviour>& kinds) {
    return kChecked ? kinds : std::vector<HostMisbehaviour>{};
  }

  vst::HostCheckHandler previous_ = nullptr;
};

// Pseudo-opcodes for the table: calls that do not go through the dispatcher.
constexpr vst::VstInt32 kProcess = -1;
constexpr vst::VstInt32 kProcessWithoutChannels = -2;
constexpr vst::VstInt32 kNameIntoNull = -3;

// A step holds no float argument; the loop below passes 48000 with the dispatcher calls it makes
// from the table, which is why kRate needs no value.
struct Step {
  vst::VstInt32 opcode;
  vst::VstIntPtr value = 0;
};

// `after` is the state once the steps are done but before the test's own close. `reported` is in
// order of arrival, and a kind appears again when it is reported again.
struct OrderCase {
  const char* name;
  std::vector<Step> steps;
  Lifecycle after;
  std::vector<HostMisbehaviour> reported;
};

const Step kOpen{vst::effOpen}, kResume{vst::effMainsChanged, 1}, kSuspend{vst::effMainsChanged, 0};
const Step kRate{vst::effSetSampleRate}, kBlock{vst::effSetBlockSize, 256};

// A wrong call is reported but still takes effect: a resume before open leads to `resumed`, so the
// process call after it adds no second report. Setting the rate and then the block size while
// resumed gives two reports, one for each call. A suspend without a resume before it is no
// misbehaviour.
const OrderCase kOrders[] = {
    {"the protocol's order",
     {kOpen, kRate, kBlock, kResume, {kProcess}, {kProcess}, kSuspend, kRate, kResume},
     Lifecycle::resumed,
     {}},
    {"suspend before the first resume, and twice",
     {kOpen, kSuspend, kSuspend, kResume, {kProcess}},
     Lifecycle::resumed,
     {}},
    {"no call yet", {}, Lifecycle::created, {}},
    {"processing before any open", {{kProcess}}, Lifecycle::created, {HostMisbehaviour::processWhileSuspended}},
    {"processing after a suspend",
     {kOpen, kResume, kSuspend, {kProcess}},
     Lifecycle::open,
     {HostMisbehaviour::processWhileSuspended}},
    {"open twice", {kOpen, kOpen}, Lifecycle::open, {HostMisbehaviour::openWhenOpen}},
    {"resume before open", {kResume, {kProcess}}, Lifecycle::resumed, {HostMisbehaviour::resumeBeforeOpen}},
    {"rate and block size while resumed",
     {kOpen, kResume, kRate, kBlock},
     Lifecycle::resumed,
     {HostMisbehaviour::setupWhileResumed, HostMisbehaviour::setupWhileResumed}},
    {"a text into no buffer", {kOpen, {kNameIntoNull}}, Lifecycle::open, {HostMisbehaviour::nullPointer}},
    {"processing without channels",
     {kOpen, kResume, {kProcessWithoutChannels}},
     Lifecycle::resumed,
     {HostMisbehaviour::nullChannels}},
};

TEST_F(HostContract, EachOrderOfCallsMovesTheLifecycleAndReportsWhatItBreaksWithoutChangingAnAnswer) {
  for (const OrderCase& c : kOrders) {
    SCOPED_TRACE(c.name);
    // The fixture clears the list once per test, but this test runs many cases.
    reports.clear();
    // The raw pointer is for looking inside the effect; it dangles after effClose, which destroys
    // the effect, so the checks on it come first.
    auto* effect = new TestEffect;
    const Host host(effect);
    int processed = 0;
    for (const Step& step : c.steps) {
      switch (step.opcode) {
        case kProcess:
          host.process();
          ++processed;
          break;
        case kProcessWithoutChannels: host.processWithoutChannels(); break;
        case kNameIntoNull: EXPECT_EQ(host.dispatch(vst::effGetProgramName, 0, nullptr), 0); break;
        default: host.dispatch(step.opcode, step.value, nullptr, 48000.0f); break;
      }
    }
    host.dispatch(vst::effGetProgram);  // any dispatcher call hands on the audio thread's reports
    EXPECT_EQ(effect->lifecycle(), c.after);
    EXPECT_EQ(effect->calls.load(), processed) << "every process call with channels is processed";
    // Has to be compared before the close: cases that end resumed would otherwise gain a
    // closeWhileResumed in checked builds.
    EXPECT_EQ(reportedKinds(), expected(c.reported));
    EXPECT_EQ(host.dispatch(vst::effClose), 1);
  }
}

TEST_F(HostContract, CloseWhileResumedIsReportedAndStillCloses) {
  // Lives outside the effect, since it is read after the effect is gone.
  std::atomic<bool> destroyed{false};
  const Host host(new TestEffect(&destroyed));
  host.dispatch(vst::effOpen);
  host.dispatch(vst::effMainsChanged, 1);
  EXPECT_EQ(host.dispatch(vst::effClose), 1);
  EXPECT_TRUE(destroyed.load());
  EXPECT_EQ(reportedKinds(), expected({HostMisbehaviour::closeWhileResumed}));
}

TEST_F(HostContract, TheAudioThreadsReportsWaitForTheNextDispatcherCall) {
  auto* effect = new TestEffect;
  const Host host(effect);
  // Both calls come before any open and break the same rule, yet they leave a single report for
  // the dispatcher to hand on.
  host.process();
  host.process();
  EXPECT_TRUE(reportedKinds().empty()) << "a report from inside a process call";
  host.dispatch(vst::effGetProgram);
  EXPECT_EQ(reportedKinds(), expected({HostMisbehaviour::processWhileSuspended}));
  host.dispatch(vst::effGetProgram);
  EXPECT_EQ(reportedKinds().size(), expected({HostMisbehaviour::processWhileSuspended}).size())
      << "the same waiting report handed on twice";
  host.dispatch(vst::effClose);
}

TEST_F(HostContract, ASecondProcessCallWhileOneRunsIsSkipped) {
  if (!kChecked) GTEST_SKIP() << "unchecked build: overlapping calls are not looked for";
  auto* effect = new TestEffect;
  const Host host(effect);
  host.dispatch(vst::effOpen);
  host.dispatch(vst::effMainsChanged, 1);
  // Set before the thread starts, so its process call is the one that stops inside the effect
  // until `letGo`. Waiting for `inside` then makes the overlap certain rather than a matter of
  // timing.
  effect->holdNext.store(true);
  std::thread audio([&] { host.process(); });
  while (!effect->inside.load()) std::this_thread::yield();
  // Returns at once without reaching the effect: the count stays at the 1 of the held call.
  host.process();
  EXPECT_EQ(effect->calls.load(), 1);
  effect->letGo.store(true);
  audio.join();
  // The overlap was noticed in a process call, so its report waits for this dispatcher call.
  host.dispatch(vst::effGetProgram);
  // An ASSERT, because the next line reads reports[0] and needs it to exist.
  ASSERT_EQ(reportedKinds(), std::vector<HostMisbehaviour>{HostMisbehaviour::overlappingProcess});
  EXPECT_EQ(reports[0].abort, vst::kHostChecks == vst::HostChecks::strict);
  host.process();
  EXPECT_EQ(effect->calls.load(), 2) << "processing goes on once the first call has ended";
  host.dispatch(vst::effMainsChanged, 0);
  host.dispatch(vst::effClose);
}

TEST_F(HostContract, CloseDuringAProcessCallWaitsForItToEnd) {
  if (!kChecked) GTEST_SKIP() << "unchecked build: a close during processing is not looked for";
  std::atomic<bool> destroyedAfterProcessing{false};
  auto* effect = new TestEffect(&destroyedAfterProcessing);
  const Host host(effect);
  host.dispatch(vst::effOpen);
  host.dispatch(vst::effMainsChanged, 1);
  effect->holdNext.store(true);
  std::thread audio([&] { host.process(); });
  while (!effect->inside.load()) std::this_thread::yield();
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    // Suspends first, so that closeWhileProcessing is the only rule broken and no
    // closeWhileResumed joins it.
    host.dispatch(vst::effMainsChanged, 0);
    host.dispatch(vst::effClose);
    closed.store(true);
  });
  while (reportedKinds().empty()) std::this_thread::yield();
  // The report comes before the close starts to wait, which gives the loop above its signal. The
  // process call is still held here, so the close cannot have finished, however the threads are
  // scheduled.
  EXPECT_FALSE(closed.load());
  // Must come before the joins: the closer waits for the process call and that call waits for
  // `letGo`, so joining first would hang.
  effect->letGo.store(true);
  audio.join();
  closer.join();
  EXPECT_TRUE(destroyedAfterProcessing.load());
  ASSERT_EQ(reportedKinds(), std::vector<HostMisbehaviour>{HostMisbehaviour::closeWhileProcessing});
  EXPECT_EQ(reports[0].abort, vst::kHostChecks == vst::HostChecks::strict);
}

TEST(HostContractDefaultHandler, AbortsWhenAskedAndOtherwiseReturns) {
  vst::setHostCheckHandler(nullptr);
  // The setter returns the handler it replaces, and null selects the standard one. The first call
  // installs it and this second one hands it out to be called directly.
  const vst::HostCheckHandler standard = vst::setHostCheckHandler(nullptr);
  standard(HostMisbehaviour::openWhenOpen, false);
  // The death test runs the statement in a child process and matches the text against its stderr,
  // so the abort does not end this run.
  EXPECT_DEATH(standard(HostMisbehaviour::overlappingProcess, true),
               "host misbehaviour: a process call while another runs on the same effect");
}

}  // namespace
