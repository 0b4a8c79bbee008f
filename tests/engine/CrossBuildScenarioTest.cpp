// The fixed scenario of CrossBuildScenario.h through both engines, at both
// sample types: the output's hashes must be the stored ones on this build.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "engine/ReferenceReverb.h"
#include "engine/Reverb.h"
#include "tests/engine/CrossBuildScenario.h"

namespace {

using crossbuild::Block;

template <typename Engine, typename Sample>
std::uint64_t engineHash(const crossbuild::Run& run) {
  // One engine serves the whole run, so its state carries over from block to block. The next call
  // starts anew from kSeeds, so no run or sample type can change another's hash.
  auto engine = std::make_unique<Engine>(crossbuild::kSeeds);
  return crossbuild::renderHash<Sample>(run, [&](Sample** in, Sample** out, int frames, const Block& b, float rate) {
    // Sample** does not convert to const Sample**, so the two pointers are copied into an array of
    // pointers to const.
    const Sample* inputs[2] = {in[0], in[1]};
    engine->process(inputs, out, frames, crossbuild::valuesOf(b), rate);
  });
}

std::string hex(std::uint64_t value) {
  // 0x, sixteen digits and the closing null take 19 characters, so nothing is cut off.
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(value));
  return text;
}

TEST(CrossBuildScenario, BothEnginesGiveTheStoredHashes) {
  const auto& runs = crossbuild::runs();
  // An ASSERT, since kHashes[r] below would read past the table if a run were added without its
  // hashes.
  ASSERT_EQ(runs.size(), std::size(crossbuild::kHashes));
  for (std::size_t r = 0; r < runs.size(); ++r) {
    SCOPED_TRACE(testing::Message() << "run " << r << " at " << runs[r].sampleRate << " Hz");
    const crossbuild::Hashes& want = crossbuild::kHashes[r];
    EXPECT_EQ(hex(engineHash<solvane::ReferenceReverb, double>(runs[r])), hex(want.output64)) << "plain, 64-bit";
    EXPECT_EQ(hex(engineHash<solvane::ReferenceReverb, float>(runs[r])), hex(want.output32)) << "plain, 32-bit";
    EXPECT_EQ(hex(engineHash<solvane::Reverb, double>(runs[r])), hex(want.output64)) << "block-wise, 64-bit";
    EXPECT_EQ(hex(engineHash<solvane::Reverb, float>(runs[r])), hex(want.output32)) << "block-wise, 32-bit";
  }
}

}  // namespace
