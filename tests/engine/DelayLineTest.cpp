#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/DelayLine.h"
#include "engine/PredelayLine.h"

namespace solvane {
namespace {

double sampleOf(int tick) { return tick + 1.0; }  // distinct and never 0

template <std::int32_t M>
void expectPlainDelay() {
  DelayLine<M> line;
  for (int t = 0; t < 3 * M + 3; ++t) {
    const double expected = t < M ? 0.0 : sampleOf(t - M);
    ASSERT_EQ(line.step(sampleOf(t)), expected) << "maxIndex " << M << " tick " << t;
  }
}

TEST(DelayLine, DelaysByMaxIndexTicksAndStartsSilent) {
  expectPlainDelay<1>();
  expectPlainDelay<2>();
  expectPlainDelay<250>();
  expectPlainDelay<1564>();
}

// Each expected entry is the delay in ticks of that tick's output, or zero for
// a slot that was never written.
constexpr int kZero = -1;

struct Segment {
  std::int32_t length;
  int ticks;
};

struct PredelayCase {
  const char* name;
  std::vector<Segment> segments;
  std::vector<int> delays;
};

class PredelayLineCases : public testing::TestWithParam<PredelayCase> {};

TEST_P(PredelayLineCases, DelaysBothChannelsAlike) {
  const PredelayCase& c = GetParam();
  auto line = std::make_unique<PredelayLine>();
  int t = 0;
  for (const Segment& segment : c.segments) {
    for (int i = 0; i < segment.ticks; ++i, ++t) {
      const Stereo out = line->process({sampleOf(t), -sampleOf(t)}, segment.length);
      ASSERT_LT(static_cast<std::size_t>(t), c.delays.size());
      const int d = c.delays[t];
      const double expected = d == kZero ? 0.0 : sampleOf(t - d);
      EXPECT_EQ(out.left, expected) << "tick " << t;
      EXPECT_EQ(out.right, -expected) << "tick " << t;
    }
  }
  EXPECT_EQ(static_cast<std::size_t>(t), c.delays.size());
}

constexpr int kZ = kZero;
INSTANTIATE_TEST_SUITE_P(
    Lengths, PredelayLineCases,
    testing::Values(PredelayCase{"steady3", {{3, 8}}, {kZ, kZ, kZ, 3, 3, 3, 3, 3}},
                    // Index starts at 1, so the first tick lands in slot 1 and reads slot 0.
                    PredelayCase{"steady0", {{0, 5}}, {kZ, 0, 0, 0, 0}},
                    // Growing 3 -> 6 with the index at 1: the old cycle runs out, then three
                    // never-written slots, then the new delay.
                    PredelayCase{"grow", {{3, 8}, {6, 8}}, {kZ, kZ, kZ, 3, 3, 3, 3, 3, 3, 3, kZ, kZ, kZ, 6, 6, 6}},
                    // Shrinking 10 -> 5 with the index at 2: the old delay holds until the wrap at 5.
                    PredelayCase{"shrinkToIndexOrAbove",
                                 {{10, 12}, {5, 6}},
                                 {kZ, kZ, kZ, kZ, kZ, kZ, kZ, kZ, kZ, kZ, 10, 10, 10, 10, 10, 5, 5, 5}},
                    // Shrinking 10 -> 3 with the index at 4: slot 0 is read next, giving a
                    // delay of 4 for that tick and the 3 after it, then 3.
                    PredelayCase{"shrinkBelowIndex", {{10, 25}, {3, 6}}, {kZ, kZ, kZ, kZ, kZ, kZ, kZ, kZ, kZ, kZ, 10,
                                                                          10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10,
                                                                          10, 10, 10, 4,  4,  4,  4,  3,  3}}),
    [](const testing::TestParamInfo<PredelayCase>& info) { return info.param.name; });

TEST(PredelayLine, LongestLengthUsesTheLastSlot) {
  auto line = std::make_unique<PredelayLine>();
  const int length = PredelayLine::kMaxLength;
  for (int t = 0; t < length + 5; ++t) {
    const Stereo out = line->process({sampleOf(t), sampleOf(t)}, length);
    ASSERT_EQ(out.left, t < length ? 0.0 : sampleOf(t - length)) << "tick " << t;
  }
  EXPECT_NE(line->predelayL[15000], 0.0);
}

TEST(PredelayLine, ShrinkBelowIndexLeavesTheStoredSampleInTheAbandonedSlot) {
  auto line = std::make_unique<PredelayLine>();
  for (int t = 0; t < 25; ++t) line->process({sampleOf(t), 0.0}, 10);
  ASSERT_EQ(line->predelayIndex, 4);
  line->process({sampleOf(25), 0.0}, 3);
  EXPECT_EQ(line->predelayIndex, 0);
  EXPECT_EQ(line->predelayL[4], sampleOf(25));
}

}  // namespace
}  // namespace solvane
