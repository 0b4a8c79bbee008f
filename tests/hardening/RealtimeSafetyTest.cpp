// After construction, the calls a host makes while audio runs allocate
// nothing and never call back into the host: every block on both sample types,
// parameter set and get, every text getter, saved state out and in.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "InProcessHost.h"

namespace {

using hardening::allocationCount;
using hardening::Instance;

std::atomic<int> hostCalls{0};

// Gives the same answers as versionOnlyHost but counts each call first, the version query
// included.
vst::VstIntPtr VSTCALL countingHost(vst::AEffect*, vst::VstInt32 opcode, vst::VstInt32, vst::VstIntPtr, void*, float) {
  hostCalls.fetch_add(1);
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// Proves the counter works, since one stuck at zero would let the test below pass for nothing.
// Three allocations are certain: the vector object, its 1000 ints, and a 100-character string too
// long for in-place storage. Library builds may add more, hence the lower bound.
TEST(AllocationCounter, SeesAllocationsItIsMeantToSee) {
  const auto before = allocationCount();
  auto p = std::make_unique<std::vector<int>>(1000);
  std::string s(100, 'x');
  EXPECT_GE(allocationCount() - before, 3u);
}

// One measured step. Its name is built beforehand, because joining strings can allocate and would
// be charged to the step.
struct Operation {
  std::string name;
  std::function<void()> run;
};

TEST(RealTimeSafety, NothingOnTheAudioPathOrTheParameterCallsAllocatesOrCallsTheHost) {
  Instance plugin(countingHost);
  ASSERT_TRUE(plugin);

  // Everything the operations touch is made before counting starts.
  constexpr int kMaxFrames = 4096;
  // Both channels share one vector: the left starts at 0, the right at kMaxFrames, so a block may
  // hold at most 4096 frames.
  std::vector<float> inF(2 * kMaxFrames, 0.25f), outF(2 * kMaxFrames);
  std::vector<double> inD(2 * kMaxFrames, -0.25), outD(2 * kMaxFrames);
  float* inFp[2] = {inF.data(), inF.data() + kMaxFrames};
  float* outFp[2] = {outF.data(), outF.data() + kMaxFrames};
  double* inDp[2] = {inD.data(), inD.data() + kMaxFrames};
  double* outDp[2] = {outD.data(), outD.data() + kMaxFrames};
  char text[128];
  // Stays null until an effGetChunk step fills it in; the effSetChunk step copies from it and so
  // has to come later in the list.
  void* chunk = nullptr;
  unsigned char state[solvane::info::kStateSize] = {};
  char longName[] = "a program name that is longer than the limit";
  // Volatile makes the store in the getParameter step one the compiler must keep.
  volatile float sink = 0.0f;

  std::vector<Operation> ops;
  for (int frames : {1, 2, 3, 64, 511, kMaxFrames}) {
    // The frame count is captured by value because the loop variable is gone when the step runs;
    // the buffers are captured by reference and outlive the list.
    ops.push_back({"processReplacing " + std::to_string(frames), [&, frames] { plugin.process(inFp, outFp, frames); }});
    ops.push_back(
        {"processDoubleReplacing " + std::to_string(frames), [&, frames] { plugin.process(inDp, outDp, frames); }});
  }
  ops.push_back({"silent blocks", [&] {
                   // The float input stays zero from here on, so later float blocks are silent
                   // while double blocks still receive -0.25.
                   std::fill(inF.begin(), inF.end(), 0.0f);
                   for (int i = 0; i < 50; ++i) plugin.process(inFp, outFp, 1024);
                 }});
  for (int i = 0; i < solvane::info::kNumParams; ++i) {
    const std::string n = std::to_string(i);
    ops.push_back({"setParameter " + n, [&, i] { plugin.setParameter(i, 0.1f * static_cast<float>(i + 1)); }});
    ops.push_back({"getParameter " + n, [&, i] { sink = plugin.getParameter(i); }});
    ops.push_back({"effGetParamName " + n, [&, i] { plugin.dispatch(vst::effGetParamName, i, 0, text); }});
    ops.push_back({"effGetParamLabel " + n, [&, i] { plugin.dispatch(vst::effGetParamLabel, i, 0, text); }});
    ops.push_back({"effGetParamDisplay " + n, [&, i] { plugin.dispatch(vst::effGetParamDisplay, i, 0, text); }});
    ops.push_back({"effGetParamDisplay of a large value " + n, [&, i] {
                     plugin.setParameter(i, -12345.678f);
                     plugin.dispatch(vst::effGetParamDisplay, i, 0, text);
                     // Puts an in-range value back, so the later blocks run with every parameter
                     // at 0.5 rather than at the large value.
                     plugin.setParameter(i, 0.5f);
                   }});
  }
  ops.push_back({"blocks after parameter changes", [&] {
                   plugin.process(inFp, outFp, 333);
                   plugin.process(inDp, outDp, 333);
                 }});
  ops.push_back({"effGetProgramName", [&] { plugin.dispatch(vst::effGetProgramName, 0, 0, text); }});
  ops.push_back({"effSetProgramName", [&] { plugin.dispatch(vst::effSetProgramName, 0, 0, longName); }});
  ops.push_back({"effGetEffectName", [&] { plugin.dispatch(vst::effGetEffectName, 0, 0, text); }});
  ops.push_back({"effGetVendorString", [&] { plugin.dispatch(vst::effGetVendorString, 0, 0, text); }});
  ops.push_back({"effGetProductString", [&] { plugin.dispatch(vst::effGetProductString, 0, 0, text); }});
  ops.push_back({"effGetChunk", [&] { plugin.dispatch(vst::effGetChunk, 0, 0, &chunk); }});
  ops.push_back({"effGetChunk preset", [&] { plugin.dispatch(vst::effGetChunk, 1, 0, &chunk); }});
  ops.push_back({"effSetChunk", [&] {
                   // Copies the state into the test's own array, so the restore is given separate
                   // memory and not the pointer the plug-in handed out.
                   std::memcpy(state, chunk, sizeof state);
                   plugin.dispatch(vst::effSetChunk, 0, sizeof state, state);
                 }});
  ops.push_back({"blocks after a restore", [&] {
                   plugin.process(inFp, outFp, 4096);
                   plugin.process(inDp, outDp, 4096);
                 }});

  // Calls made during the entry are allowed, so they form the baseline and only later ones count
  // as failures.
  const int callsAfterEntry = hostCalls.load();
  std::uint64_t total = 0;
  for (const Operation& op : ops) {
    const auto before = allocationCount();
    op.run();
    // The difference is taken before the check, so anything a failure message allocates stays out
    // of it. The counter spans all threads, so no other thread should be allocating meanwhile.
    const auto made = allocationCount() - before;
    EXPECT_EQ(made, 0u) << op.name;
    total += made;
  }
  EXPECT_EQ(total, 0u);
  EXPECT_EQ(hostCalls.load(), callsAfterEntry) << "the plug-in called its host after the entry";
}

}  // namespace
