// Audio through the record against the engine driven directly on the same
// input: equal to the bit on both sample types, also across the host's
// housekeeping calls between blocks, which must not reset anything.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "PluginHost.h"
#include "engine/Reverb.h"

namespace {

using namespace plugintest;

constexpr unsigned kSeed = 20240611;

// A stereo test signal: noise with a stretch of digital silence in the middle,
// so the near-zero guard and its noise seeds are exercised too.
template <typename Sample>
struct Stereo {
  std::vector<Sample> left, right;
  explicit Stereo(int frames, unsigned salt = 1) : left(frames), right(frames) {
    std::uint32_t state = 0x9E3779B9u * salt;
    for (int i = 0; i < frames; ++i) {
      state = state * 1664525u + 1013904223u;
      const double a = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.8;
      const bool silent = i > frames / 3 && i < frames / 2;
      left[i] = silent ? Sample(0) : static_cast<Sample>(a);
      right[i] = silent ? Sample(0) : static_cast<Sample>(a * -0.7 + 0.01);
    }
  }
  Sample* l(int offset = 0) { return left.data() + offset; }
  Sample* r(int offset = 0) { return right.data() + offset; }
};

// The plug-in from the library, and the engine made right after the same
// srand, so both drew the same noise seeds.
struct Pair {
  std::unique_ptr<vst::HostedPlugin> plugin;
  std::unique_ptr<solvane::Reverb> engine;
  Pair() {
    std::srand(kSeed);
    plugin = loadPlugin();
    std::srand(kSeed);
    engine = std::make_unique<solvane::Reverb>(solvane::drawNoiseSeeds());
  }
};

template <typename Sample>
void processPlugin(const vst::HostedPlugin& plugin, Stereo<Sample>& in, Stereo<Sample>& out, int offset, int frames) {
  Sample* inputs[2] = {in.l(offset), in.r(offset)};
  Sample* outputs[2] = {out.l(offset), out.r(offset)};
  plugin.process(inputs, outputs, frames);
}

template <typename Sample>
void processEngine(solvane::Reverb& engine, Stereo<Sample>& in, Stereo<Sample>& out, int offset, int frames,
                   const solvane::ParameterValues& p, float rate) {
  const Sample* inputs[2] = {in.l(offset), in.r(offset)};
  Sample* outputs[2] = {out.l(offset), out.r(offset)};
  engine.process(inputs, outputs, frames, p, rate);
}

template <typename Sample>
bool sameBits(const Stereo<Sample>& a, const Stereo<Sample>& b) {
  return a.left.size() == b.left.size() &&
         std::memcmp(a.left.data(), b.left.data(), a.left.size() * sizeof(Sample)) == 0 &&
         std::memcmp(a.right.data(), b.right.data(), a.right.size() * sizeof(Sample)) == 0;
}

template <typename Sample>
void expectEngineEquality() {
  Pair pair;
  ASSERT_TRUE(pair.plugin);
  const int frames = 6000;
  Stereo<Sample> in(frames), viaPlugin(frames), direct(frames);
  // Blocks of uneven sizes, a parameter change between them, defaults first.
  solvane::ParameterValues p;
  const int blocks[] = {1, 511, 0, 1024, 7, 2000, 2457};
  int offset = 0;
  for (int b = 0; b < 7; ++b) {
    if (b == 3) {
      p.regen = 0.9f;
      p.filter = 0.8f;
      p.predelay = 0.01f;
      p.dryWet = 0.75f;
      pair.plugin->setParameter(0, p.regen);
      pair.plugin->setParameter(2, p.filter);
      pair.plugin->setParameter(4, p.predelay);
      pair.plugin->setParameter(5, p.dryWet);
    }
    processPlugin(*pair.plugin, in, viaPlugin, offset, blocks[b]);
    processEngine(*pair.engine, in, direct, offset, blocks[b], p, 44100.0f);
    offset += blocks[b];
  }
  ASSERT_EQ(offset, frames);
  EXPECT_TRUE(sameBits(viaPlugin, direct));
}

TEST(Processing, FloatThroughTheRecordEqualsTheEngine) { expectEngineEquality<float>(); }
TEST(Processing, DoubleThroughTheRecordEqualsTheEngine) { expectEngineEquality<double>(); }

template <typename Sample>
void expectInPlaceEquality() {
  Pair pair;
  ASSERT_TRUE(pair.plugin);
  const int frames = 3000;
  Stereo<Sample> in(frames), direct(frames);
  Stereo<Sample> buffer = in;  // the host hands the same buffers in and out
  Sample* channels[2] = {buffer.l(), buffer.r()};
  pair.plugin->process(channels, channels, frames);
  processEngine(*pair.engine, in, direct, 0, frames, {}, 44100.0f);
  EXPECT_TRUE(sameBits(buffer, direct));
}

TEST(Processing, InPlaceFloat) { expectInPlaceEquality<float>(); }
TEST(Processing, InPlaceDouble) { expectInPlaceEquality<double>(); }

// Between two blocks the host does its housekeeping; the second block must
// continue the tail of the first, at the rate last set.
TEST(Processing, HousekeepingBetweenBlocksKeepsTheTail) {
  using vst::VstInt32;
  struct Call {
    VstInt32 opcode;
    vst::VstIntPtr value;
    float opt;
  };
  struct Case {
    const char* what;
    std::vector<Call> calls;
    float rate;  // the rate the second block must run at
  } cases[] = {
      {"rate change", {{vst::effSetSampleRate, 0, 96000.0f}}, 96000.0f},
      {"suspend and resume", {{vst::effMainsChanged, 0, 0}, {vst::effMainsChanged, 1, 0}}, 44100.0f},
      {"a full restart",
       {{vst::effMainsChanged, 0, 0},
        {vst::effStopProcess, 0, 0},
        {vst::effSetSampleRate, 0, 22050.0f},
        {vst::effSetBlockSize, 64, 0},
        {vst::effOpen, 0, 0},
        {vst::effSetProgram, 0, 0},
        {vst::effMainsChanged, 1, 0},
        {vst::effStartProcess, 0, 0}},
       22050.0f},
  };
  const int first = 4000, second = 4000;
  for (Case& c : cases) {
    Pair pair;
    ASSERT_TRUE(pair.plugin);
    Stereo<float> in(first + second), viaPlugin(first + second), direct(first + second);
    processPlugin(*pair.plugin, in, viaPlugin, 0, first);
    for (const Call& call : c.calls) pair.plugin->dispatch(call.opcode, 0, call.value, nullptr, call.opt);
    processPlugin(*pair.plugin, in, viaPlugin, first, second);

    processEngine(*pair.engine, in, direct, 0, first, {}, 44100.0f);
    Stereo<float> continued = direct;
    processEngine(*pair.engine, in, direct, first, second, {}, c.rate);
    EXPECT_TRUE(sameBits(viaPlugin, direct)) << c.what;

    // The comparison can tell: a fresh engine (same seeds) on the second
    // block alone gives another result.
    std::srand(kSeed);
    auto fresh = std::make_unique<solvane::Reverb>(solvane::drawNoiseSeeds());
    processEngine(*fresh, in, continued, first, second, {}, c.rate);
    EXPECT_FALSE(sameBits(viaPlugin, continued)) << c.what;
  }
}

TEST(Processing, NothingHappensWithoutFramesOrBuffers) {
  Pair pair;
  ASSERT_TRUE(pair.plugin);
  const int frames = 2000;
  Stereo<float> in(frames), viaPlugin(frames), direct(frames);
  Stereo<float> untouched = viaPlugin;
  float* inputs[2] = {in.l(), in.r()};
  float* outputs[2] = {viaPlugin.l(), viaPlugin.r()};
  float* halfOutputs[2] = {viaPlugin.l(), nullptr};
  const vst::AEffect* e = pair.plugin->effect();
  pair.plugin->process(inputs, outputs, 0);
  pair.plugin->process(inputs, outputs, -5);
  pair.plugin->process(nullptr, outputs, frames);
  pair.plugin->process(inputs, nullptr, frames);
  pair.plugin->process(inputs, halfOutputs, frames);
  e->process(const_cast<vst::AEffect*>(e), inputs, outputs, frames);  // the old accumulating entry
  EXPECT_TRUE(sameBits(viaPlugin, untouched));

  // ... and none of it moved the engine on.
  pair.plugin->process(inputs, outputs, frames);
  processEngine(*pair.engine, in, direct, 0, frames, {}, 44100.0f);
  EXPECT_TRUE(sameBits(viaPlugin, direct));
}

TEST(Processing, RestoredStateReachesTheEngineClamped) {
  Pair pair;
  ASSERT_TRUE(pair.plugin);
  const float block[6] = {1.5f, 1.0f, -2.0f, 0.25f, 0.0f, 1.5f};
  unsigned char bytes[24];
  for (int i = 0; i < 6; ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, &block[i], 4);
    for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<unsigned char>(bits >> (8 * b));
  }
  pair.plugin->dispatch(vst::effSetChunk, 0, 24, bytes);
  const int frames = 8000;  // the wet path first sounds after about 4200 frames
  Stereo<double> in(frames), viaPlugin(frames), direct(frames);
  processPlugin(*pair.plugin, in, viaPlugin, 0, frames);
  solvane::ParameterValues p{1.0f, 1.0f, 0.0f, 0.25f, 0.0f, 1.0f};
  processEngine(*pair.engine, in, direct, 0, frames, p, 44100.0f);
  EXPECT_TRUE(sameBits(viaPlugin, direct));
}

// A host's out-of-range values sound as their nearest value in 0..1, and a
// non-finite one as 0; getParameter still answers what the host set.
TEST(Processing, OutOfRangeValuesSoundAsTheClampedValues) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    float sent, sounds;
  };
  for (const Case& c : {Case{1e30f, 1.0f}, Case{3.4e38f, 1.0f}, Case{1.5f, 1.0f}, Case{-1.0f, 0.0f},
                        Case{std::nanf(""), 0.0f}, Case{kInf, 0.0f}, Case{-kInf, 0.0f}}) {
    Pair pair;
    ASSERT_TRUE(pair.plugin);
    for (int index : {2, 3, 5}) pair.plugin->setParameter(index, c.sent);  // Filter, EarlyRF, Dry/Wet
    if (!std::isnan(c.sent)) {
      EXPECT_EQ(pair.plugin->getParameter(3), c.sent);
    }
    const int frames = 6000;
    Stereo<float> in(frames), viaPlugin(frames), direct(frames);
    processPlugin(*pair.plugin, in, viaPlugin, 0, frames);
    solvane::ParameterValues p;
    p.filter = p.earlyRF = p.dryWet = c.sounds;
    processEngine(*pair.engine, in, direct, 0, frames, p, 44100.0f);
    EXPECT_TRUE(sameBits(viaPlugin, direct)) << c.sent;
  }
}

// A sustained input at the float range's edge stays finite in the 32-bit
// output, whatever the mix.
TEST(Processing, InputAtTheFloatRangeGivesFiniteFloatOutput) {
  for (float wet : {0.5f, 1.0f}) {
    Pair pair;
    ASSERT_TRUE(pair.plugin);
    pair.plugin->setParameter(0, 1.0f);
    pair.plugin->setParameter(3, 1.0f);
    pair.plugin->setParameter(5, wet);
    const int frames = 20000;
    Stereo<float> in(frames), out(frames);
    for (int i = 0; i < frames; ++i) {
      in.left[i] = (i / 3000) % 2 ? 3.4e38f : -3.4e38f;  // a square wave of long stretches
      in.right[i] = 3.4e38f;
    }
    processPlugin(*pair.plugin, in, out, 0, frames);
    const auto finite = [](float v) { return std::isfinite(v); };
    EXPECT_TRUE(std::all_of(out.left.begin(), out.left.end(), finite)) << wet;
    EXPECT_TRUE(std::all_of(out.right.begin(), out.right.end(), finite)) << wet;
    const auto [low, high] = std::minmax_element(out.left.begin(), out.left.end());
    EXPECT_EQ(std::max(-*low, *high), std::numeric_limits<float>::max()) << wet;  // reached the edge
  }
}

}  // namespace
