// One fixed scenario whose output must be the same bits on every build and
// processor, and the hashes of that output, stored here once: the engine test
// (CrossBuildScenarioTest.cpp, in every build's engine suite: x86-64, also
// with glibc's non-FMA paths, i686, and any other target that runs it) and
// the Windows scenario host (tests/windows/ScenarioHost.cpp, under Wine)
// both check against them.
//
// Each run is a fresh engine with fixed noise seeds at one sample rate, fed
// blocks of uneven sizes with ordinary parameter values that change between
// blocks. The input holds no zeros and nothing tiny, so in 64-bit output the
// noise seeds play no part (the input guard never fires): a plug-in, which
// draws its seeds from the C runtime's rand(), gives the same 64-bit hash.
// The 32-bit output's dither depends on the seeds; the hashes are for kSeeds.
//
// The hashes were taken from ReferenceReverb (the plain, frame-by-frame
// engine) built with the correctly rounded coefficients, and found alike in
// the x86-64 build with and without glibc's FMA paths, the i686 build and
// both Windows builds under Wine before they were written down.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/OutputStep.h"
#include "engine/ParameterValues.h"

namespace crossbuild {

struct Block {
  int frames;
  float regen, derez, filter, earlyRF, predelay, dryWet;
};

struct Run {
  float sampleRate;
  std::vector<Block> blocks;
};

inline const std::vector<Run>& runs() {
  static const std::vector<Run> kAll = {
      {44100.0f,
       {{512, 0.101f, 1.0f, 0.505f, 0.5f, 0.0f, 0.5f},
        {1, 0.101f, 1.0f, 0.505f, 0.5f, 0.0f, 0.5f},
        {3000, 0.524f, 1.0f, 0.688f, 0.3f, 0.02f, 0.7f},
        {333, 0.895f, 0.8f, 0.688f, 0.6f, 0.02f, 0.9f},
        {4096, 0.895f, 0.8f, 0.505f, 0.6f, 0.0f, 1.0f},
        {777, 0.3f, 0.6f, 0.9f, 0.25f, 0.01f, 0.4f}}},
      {48000.0f,
       {{64, 0.524f, 0.5f, 0.688f, 0.5f, 0.05f, 0.6f},
        {2048, 0.524f, 0.5f, 0.688f, 0.5f, 0.05f, 0.6f},
        {1000, 0.101f, 0.25f, 0.505f, 0.8f, 0.1f, 0.75f},
        {5000, 0.895f, 0.25f, 0.75f, 0.2f, 0.1f, 1.0f},
        {129, 0.7f, 1.0f, 0.42f, 0.5f, 0.0f, 0.35f}}},
      {96000.0f,
       {{1024, 0.895f, 1.0f, 0.505f, 0.5f, 0.0f, 0.5f},
        {3333, 0.101f, 0.4f, 0.688f, 0.7f, 0.03f, 0.8f},
        {2500, 0.524f, 0.9f, 0.95f, 0.4f, 0.0f, 1.0f},
        {7, 0.524f, 0.9f, 0.95f, 0.4f, 0.0f, 1.0f}}},
      {22050.0f, {{2000, 0.895f, 0.7f, 0.688f, 0.9f, 0.2f, 0.65f}, {999, 0.2f, 0.7f, 0.6f, 0.9f, 0.2f, 0.65f}}},
  };
  return kAll;
}

inline constexpr solvane::NoiseSeeds kSeeds = {0x9e3779b9u, 0x7f4a7c15u};

// Stored hashes: for each run, of the 64-bit and of the 32-bit output.
struct Hashes {
  std::uint64_t output64, output32;
};
inline constexpr Hashes kHashes[] = {
    {0x4b25080057c84656ull, 0x21a48909124d118eull},
    {0x4b42f849e92215a2ull, 0xdfbcd2fbbc58962full},
    {0xc004948fc930fd2bull, 0xd606a4d2ad8f38bdull},
    {0x0d992dd7733db6ddull, 0x1b6cebc34b4706ecull},
};

inline solvane::ParameterValues valuesOf(const Block& b) {
  return {b.regen, b.derez, b.filter, b.earlyRF, b.predelay, b.dryWet};
}

inline int framesOf(const Run& run) {
  int frames = 0;
  for (const Block& b : run.blocks) frames += b.frames;
  return frames;
}

// One channel of a run's input: noise from a fixed generator, every value
// exact in float and between 0.02 and 0.5 in magnitude.
inline std::vector<float> input(const Run& run, int channel) {
  std::vector<float> samples(static_cast<std::size_t>(framesOf(run)));
  std::uint32_t state = 0x2545f491u + 0x9e3779b9u * static_cast<std::uint32_t>(channel + 1);
  for (float& s : samples) {
    state = state * 1664525u + 1013904223u;
    const float magnitude = 0.02f + 0.48f * (static_cast<float>(state >> 9) * 0x1p-23f);
    s = (state & 1u) != 0 ? -magnitude : magnitude;
  }
  return samples;
}

// FNV-1a over the samples' bytes, least significant first: the same on
// every byte order.
class Hash {
 public:
  template <typename Sample>
  void add(const std::vector<Sample>& samples) {
    for (const Sample s : samples) {
      std::uint64_t bits = 0;
      if constexpr (sizeof s == 8) {
        std::memcpy(&bits, &s, 8);
      } else {
        std::uint32_t narrow = 0;
        std::memcpy(&narrow, &s, 4);
        bits = narrow;
      }
      for (std::size_t i = 0; i < sizeof s; ++i, bits >>= 8) value_ = (value_ ^ (bits & 0xffu)) * 0x100000001b3ull;
    }
  }
  std::uint64_t value() const { return value_; }

 private:
  std::uint64_t value_ = 0xcbf29ce484222325ull;
};

// Renders one run through `process(inputs, outputs, frames, values, rate)`
// block by block and returns the hash of the left, then the right output.
template <typename Sample, typename Process>
std::uint64_t renderHash(const Run& run, Process&& process) {
  const std::vector<float> left = input(run, 0), right = input(run, 1);
  std::vector<Sample> inL(left.begin(), left.end()), inR(right.begin(), right.end());
  std::vector<Sample> outL(inL.size()), outR(inR.size());
  std::size_t at = 0;
  for (const Block& b : run.blocks) {
    Sample* in[2] = {inL.data() + at, inR.data() + at};
    Sample* out[2] = {outL.data() + at, outR.data() + at};
    process(in, out, b.frames, b, run.sampleRate);
    at += static_cast<std::size_t>(b.frames);
  }
  Hash hash;
  hash.add(outL);
  hash.add(outR);
  return hash.value();
}

}  // namespace crossbuild
