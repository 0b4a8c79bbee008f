/*
 * Runs one audio plug-in as an offline host would and measures the thread CPU time it takes per
 * frame. Loading and construction bring the plug-in to its processing state; blocks of looped pink
 * noise or silence then go through it, and destruction stops it again. Timing and the dry check
 * both go through the same block loop, so they share its buffers and its position in the noise.
 * The floating-point state saved before loading is put back after loading, after set-up and before
 * each block.
 */
#include "bench/plugin/BenchHost.h"

#include <algorithm>
#include <ctime>

#include "bench/PinkNoise.h"

namespace bench {
namespace {

// Length of the noise loop. The buffers hold one block more, so a block that starts near the end
// needs no wrap: with blocks of 480, the one at 65280 reads up to 65760 and the next starts at
// 224.
constexpr std::int64_t kNoiseFrames = 1 << 16;

// The host calls a plug-in may make; the answers a plain offline host gives.
enum : vst::VstInt32 {
  kGetSampleRate = 16,
  kGetBlockSize = 17,
  kGetCurrentProcessLevel = 23,
  kGetVendorVersion = 34,
};

// Speaker arrangement record of the interface, for asking a multichannel
// plug-in to run as stereo.
struct SpeakerProperties {
  float azimuth, elevation, radius, reserved;
  char name[64];
  vst::VstInt32 type;
  char future[28];
};
struct SpeakerArrangement {
  vst::VstInt32 type;
  vst::VstInt32 numChannels;
  SpeakerProperties speakers[8];
};
static_assert(sizeof(SpeakerProperties) == 112);
constexpr vst::VstInt32 kSpeakerArrStereo = 1, kSpeakerL = 1, kSpeakerR = 2;

SpeakerArrangement stereoArrangement() {
  SpeakerArrangement arrangement{};
  arrangement.type = kSpeakerArrStereo;
  arrangement.numChannels = 2;
  arrangement.speakers[0].type = kSpeakerL;
  arrangement.speakers[1].type = kSpeakerR;
  return arrangement;
}

struct HostState {
  double sampleRate;
  int blockSize;
};

vst::VstIntPtr VSTCALL benchHostCallback(vst::AEffect* effect, vst::VstInt32 opcode, vst::VstInt32, vst::VstIntPtr,
                                         void*, float) {
  // With a null effect or a null user field the callback answers 44100 and 512.
  const auto* state = effect ? static_cast<const HostState*>(effect->user) : nullptr;
  switch (opcode) {
    case vst::audioMasterVersion: return 2400;
    case kGetSampleRate: return state ? static_cast<vst::VstIntPtr>(state->sampleRate) : 44100;
    case kGetBlockSize: return state ? state->blockSize : 512;
    case kGetCurrentProcessLevel: return 2;  // realtime
    case kGetVendorVersion: return 1;
    default: return 0;
  }
}

}  // namespace

// Counts the calling thread only, so neither waiting nor work on a plug-in's own threads is
// included.
std::int64_t threadCpuNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

const FpControl& benchFpControl() {
  static const FpControl kSaved;
  return kSaved;
}

std::unique_ptr<BenchHost> BenchHost::load(const PluginSetup& setup, int blockSize, std::string& error) {
  const FpControl& fp = benchFpControl();
  auto plugin = vst::HostedPlugin::load(setup.path, error, benchHostCallback);
  // Read before restore() wipes the evidence, and restored even when loading failed. Set-up then
  // starts from the saved state, so the second comparison shows only what set-up changed; a change
  // made while loading takes precedence in the report.
  const std::string change = describeFpChange(fp.saved(), readFpState());
  fp.restore();
  if (!plugin) return nullptr;
  auto host = std::unique_ptr<BenchHost>(new BenchHost(setup, blockSize, std::move(plugin)));
  host->fpChangeOnLoad_ = change.empty() ? describeFpChange(fp.saved(), readFpState()) : change;
  fp.restore();
  return host;
}

BenchHost::BenchHost(PluginSetup setup, int blockSize, std::unique_ptr<vst::HostedPlugin> plugin)
    : setup_(std::move(setup)), blockSize_(blockSize), plugin_(std::move(plugin)) {
  // Each state has its own allocation, so growth of the vector leaves the pointers in effect->user
  // valid. They last until the creating thread ends.
  static thread_local std::vector<std::unique_ptr<HostState>> states;  // outlive the plug-ins
  states.push_back(std::make_unique<HostState>(HostState{setup_.sampleRate, blockSize_}));
  vst::AEffect* effect = plugin_->effect();
  effect->user = states.back().get();
  canDouble_ = (effect->flags & vst::effFlagsCanDoubleReplacing) != 0;

  plugin_->dispatch(vst::effOpen);
  plugin_->dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(setup_.sampleRate));
  plugin_->dispatch(vst::effSetBlockSize, 0, blockSize_);
  if (effect->numInputs > 2 || effect->numOutputs > 2) {
    SpeakerArrangement in = stereoArrangement(), out = stereoArrangement();
    plugin_->dispatch(vst::effSetSpeakerArrangement, 0, reinterpret_cast<vst::VstIntPtr>(&in), &out);
  }
  for (const auto& [index, value] : setup_.parameters) plugin_->setParameter(index, value);
  plugin_->dispatch(vst::effMainsChanged, 0, 1);
  plugin_->dispatch(vst::effStartProcess);
  // Read after the stereo request, whose result is not checked; run() supplies a pointer for
  // whatever counts stand now.
  inputs_ = effect->numInputs;
  outputs_ = effect->numOutputs;
}

BenchHost::~BenchHost() {
  plugin_->dispatch(vst::effStopProcess);
  plugin_->dispatch(vst::effMainsChanged, 0, 0);
}

template <>
BenchHost::Buffers<float>& BenchHost::buffers<float>() {
  return floats_;
}
template <>
BenchHost::Buffers<double>& BenchHost::buffers<double>() {
  return doubles_;
}

// Processes whole blocks and returns the frames really done: 1000 asked with blocks of 512 gives
// 1024.
template <typename Sample>
std::int64_t BenchHost::run(std::int64_t frames, bool silent) {
  Buffers<Sample>& b = buffers<Sample>();
  if (b.noise.empty()) {
    b.noise = pinkNoiseStereo<Sample>(static_cast<std::size_t>(kNoiseFrames + blockSize_));
    b.silence.assign(blockSize_, Sample(0));
    // At least one channel, so the pointer arrays are not empty even for a plug-in without inputs
    // or outputs.
    b.out.assign(outputs_ > 0 ? outputs_ : 1, std::vector<Sample>(blockSize_));
    b.inPointers.resize(inputs_ > 0 ? inputs_ : 1);
    b.outPointers.resize(b.out.size());
    for (std::size_t c = 0; c < b.out.size(); ++c) b.outPointers[c] = b.out[c].data();
  }
  std::int64_t done = 0;
  while (done < frames) {
    const std::int64_t offset = position_ % kNoiseFrames;
    for (std::size_t c = 0; c < b.inPointers.size(); ++c)
      b.inPointers[c] = silent ? b.silence.data() : b.noise[c % 2].data() + offset;
    benchFpControl().restore();
    plugin_->process(b.inPointers.data(), b.outPointers.data(), blockSize_);
    position_ += blockSize_;
    done += blockSize_;
  }
  return done;
}

// Divides by the frames done, not those asked for, as run() rounds up; frames must be positive.
template <typename Sample>
double BenchHost::timePerFrame(std::int64_t frames) {
  const std::int64_t start = threadCpuNanoseconds();
  const std::int64_t done = run<Sample>(frames, setup_.silentInput);
  return static_cast<double>(threadCpuNanoseconds() - start) / static_cast<double>(done);
}

// Asking for one frame runs exactly one block, whose pointers are still in place for an exact
// comparison. Outputs beyond the input count are not compared, and after a mismatch the remaining
// blocks still run.
template <typename Sample>
bool BenchHost::passesThroughDry(int blocks) {
  Buffers<Sample>& b = buffers<Sample>();
  bool dry = true;
  for (int i = 0; i < blocks; ++i) {
    run<Sample>(1, false);
    const std::size_t channels = std::min(b.inPointers.size(), b.outPointers.size());
    for (std::size_t c = 0; c < channels; ++c)
      dry = dry && std::equal(b.outPointers[c], b.outPointers[c] + blockSize_, b.inPointers[c]);
  }
  return dry;
}

// The template bodies are visible only here, so other sources link against these instantiations.
template std::int64_t BenchHost::run<float>(std::int64_t, bool);
template std::int64_t BenchHost::run<double>(std::int64_t, bool);
template double BenchHost::timePerFrame<float>(std::int64_t);
template double BenchHost::timePerFrame<double>(std::int64_t);
template bool BenchHost::passesThroughDry<float>(int);
template bool BenchHost::passesThroughDry<double>(int);

}  // namespace bench
