// One render that every format must reproduce bit for bit: the VST 2.4
// plug-in's float output for a noise-and-silence input, non-default settings
// that change halfway through, and an odd last block. Each format's test
// feeds the same blocks through its own host interface.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "plugin/SolvaneInfo.h"
#include "vst/host/HostedPlugin.h"

namespace formatstest {

using Settings = std::array<float, solvane::info::kNumParams>;

struct Scenario {
  int sampleRate = 44100;
  int blockSize = 512;
  int frames = 3 * 44100 + 77;
  unsigned seed = 7;
  Settings first = {0.8f, 0.7f, 0.3f, 0.6f, 0.1f, 0.9f};
  Settings second = {0.35f, 1.0f, 0.9f, 0.2f, 0.0f, 1.0f};
  // The block from which on `second` holds.
  int changeBlock = 100;

  const Settings& settingsFor(int block) const { return block < changeBlock ? first : second; }
};

// Bursts of noise from a fixed generator, with silence between them.
inline std::vector<float> scenarioInput(const Scenario& s, int channel) {
  std::vector<float> samples(s.frames);
  std::uint32_t state = 12345u + 977u * static_cast<std::uint32_t>(channel);
  for (int i = 0; i < s.frames; ++i) {
    state = state * 1664525u + 1013904223u;
    const bool sounding = (i / 11025) % 3 != 2;
    samples[i] = sounding ? (static_cast<float>(state >> 8) / 16777216.0f - 0.5f) : 0.0f;
  }
  return samples;
}

struct Output {
  std::vector<float> left, right;
};

// Runs the scenario's blocks through `run(block, offset, frames)`.
template <typename Run>
void forEachBlock(const Scenario& s, Run&& run) {
  for (int offset = 0, block = 0; offset < s.frames; offset += s.blockSize, ++block)
    run(block, offset, std::min(s.blockSize, s.frames - offset));
}

// The reference: the VST 2.4 library, its noise seeds drawn right after
// srand(seed) as in any host, playing the given input (or the scenario's).
inline Output renderVst2(const Scenario& s, const std::string& library, const std::vector<float>& inL,
                         const std::vector<float>& inR) {
  Output out{std::vector<float>(s.frames), std::vector<float>(s.frames)};
  std::string error;
  std::srand(s.seed);
  auto plugin = vst::HostedPlugin::load(library, error);
  EXPECT_TRUE(plugin) << error;
  if (!plugin) return out;
  plugin->dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(s.sampleRate));
  plugin->dispatch(vst::effSetBlockSize, 0, s.blockSize);
  plugin->dispatch(vst::effMainsChanged, 0, 1);
  forEachBlock(s, [&](int block, int offset, int frames) {
    for (int i = 0; i < solvane::info::kNumParams; ++i) plugin->setParameter(i, s.settingsFor(block)[i]);
    float* in[2] = {const_cast<float*>(inL.data() + offset), const_cast<float*>(inR.data() + offset)};
    float* o[2] = {out.left.data() + offset, out.right.data() + offset};
    plugin->process(in, o, frames);
  });
  return out;
}

inline Output renderVst2(const Scenario& s, const std::string& library) {
  return renderVst2(s, library, scenarioInput(s, 0), scenarioInput(s, 1));
}

// A saved state as the VST 2.4 chunk holds it: little-endian floats in order.
inline std::vector<unsigned char> stateOf(std::initializer_list<float> values) {
  std::vector<unsigned char> bytes;
  for (float v : values) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<unsigned char>(bits >> (8 * b)));
  }
  return bytes;
}

// The VST3 and CLAP state as this build writes it: "SLVS", layout version 1
// and the count of values (16-bit little-endian each), then the values as above.
template <typename Values>
std::vector<unsigned char> savedStateOf(const Values& values) {
  const auto n = static_cast<unsigned>(std::size(values));
  std::vector<unsigned char> bytes = {
      'S', 'L', 'V', 'S', 1, 0, static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8)};
  for (float v : values) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<unsigned char>(bits >> (8 * b)));
  }
  return bytes;
}
inline std::vector<unsigned char> savedStateOf(std::initializer_list<float> values) {
  return savedStateOf(std::vector<float>(values));
}

// The table's defaults, with some values replaced.
inline Settings defaultsWith(std::initializer_list<std::pair<int, float>> changes = {}) {
  Settings s;
  for (int i = 0; i < solvane::info::kNumParams; ++i) s[i] = solvane::info::kParameters[i].defaultValue;
  for (const auto& [index, value] : changes) s[index] = value;
  return s;
}

// A file of the saved state fixtures (tests/formats/data).
inline std::vector<unsigned char> stateFixture(const char* name) {
  std::vector<unsigned char> bytes;
  const std::string path = std::string(SOLVANE_STATE_DATA) + "/" + name;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<unsigned char>(c));
    std::fclose(f);
  }
  EXPECT_FALSE(bytes.empty()) << "no fixture " << path;
  return bytes;
}

// The values that every 1.0 fixture holds, and what this build makes of them.
inline Settings firstFixtureValues() {
  return defaultsWith({{0, 0.7f}, {1, 0.25f}, {2, 0.3f}, {3, 0.8f}, {4, 0.1f}, {5, 0.9f}});
}

// Bit for bit, with the first differing frame named.
inline void expectSameBits(const Output& expected, const Output& actual) {
  ASSERT_EQ(expected.left.size(), actual.left.size());
  ASSERT_TRUE(std::any_of(expected.left.begin(), expected.left.end(), [](float v) { return v != 0.0f; }));
  for (std::size_t i = 0; i < expected.left.size(); ++i) {
    if (std::memcmp(&expected.left[i], &actual.left[i], sizeof(float)) != 0 ||
        std::memcmp(&expected.right[i], &actual.right[i], sizeof(float)) != 0) {
      FAIL() << "first difference at frame " << i << ": " << expected.left[i] << " " << expected.right[i] << " against "
             << actual.left[i] << " " << actual.right[i];
    }
  }
}

}  // namespace formatstest
