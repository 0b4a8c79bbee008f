// The decimation clock in its block-wise form: the tick sums at every width
// (two frames long, and any longer period) keep the running sum's grouping, and the clock's pattern is
// the frame-by-frame clock's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/DecimationState.h"
#include "tests/engine/FrameKernels.h"

namespace solvane {
namespace {

using testing_support::frameKernels;
using testing_support::kernelName;

class PairSumKernel : public testing::TestWithParam<testing_support::FrameKernelCase> {};

TEST_P(PairSumKernel, PairSumsKeepTheGroupingOfTheRunningSum) {
  // -0.0 + 0.0 is +0.0: a sum that skipped the restart value would keep -0.0.
  const std::vector<double> term = {-0.0, -0.0, 1e16, 1.0,  1.0, 1e16,   3.0,   -3.0,   0.1, 0.2, -0.0, 5.0,
                                    2.5,  -0.0, 0.0,  -0.0, 7.0, 1e-300, 1e300, -1e300, 0,   0,   0,    0};
  const int ticks = 10;
  // The right channel's terms the left's shifted by a tick: the channels stay apart.
  std::vector<double> sumsL(ticks + batch::kFramePadding, 9.0), sumsR = sumsL;
  const double* terms[2] = {term.data(), term.data() + 2};
  double* sums[2] = {sumsL.data(), sumsR.data()};
  GetParam().kernel.pairSums(terms, ticks, sums);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < ticks; ++i) {
      double sum = 0.0;
      sum = terms[c][2 * i] + sum;
      sum = terms[c][2 * i + 1] + sum;
      EXPECT_EQ(std::memcmp(&sums[c][i], &sum, sizeof sum), 0) << "channel " << c << ", tick " << i;
    }
  EXPECT_FALSE(std::signbit(sumsL[0]));
}

TEST_P(PairSumKernel, TripleSumsKeepTheGroupingOfTheRunningSum) {
  // Terms that cancel or absorb one another in one grouping and not in another.
  const double awkward[] = {-0.0, 1e16, 1.0, -1e16, 3.0, 0.1, 0.2, 0.3, -0.0, 1e-300, 1e300, -1e300, 2.5, -0.0, -0.0};
  for (const int ticks : {1, 7, 8, 21, 24}) {
    std::vector<double> term(static_cast<std::size_t>(3 * ticks + 3));
    for (std::size_t f = 0; f < term.size(); ++f) term[f] = awkward[(f * 5 + f / 7) % std::size(awkward)];
    term[0] = term[1] = term[2] = -0.0;  // the restart value 0.0 makes the sum +0.0
    // The right channel's terms the left's shifted by a tick: the channels stay apart.
    std::vector<double> sumsL(ticks + batch::kFramePadding, 9.0), sumsR = sumsL;
    const double* terms[2] = {term.data(), term.data() + 3};
    double* sums[2] = {sumsL.data(), sumsR.data()};
    GetParam().kernel.tripleSums(terms, ticks, sums);
    for (int c = 0; c < 2; ++c) {
      for (int i = 0; i < ticks; ++i) {
        double sum = 0.0;
        for (int j = 0; j < 3; ++j) sum = terms[c][3 * i + j] + sum;
        EXPECT_EQ(std::memcmp(&sums[c][i], &sum, sizeof sum), 0) << ticks << " ticks, channel " << c << ", tick " << i;
      }
      EXPECT_EQ(sums[c][ticks], 9.0) << "nothing stored past the ticks";
    }
    EXPECT_FALSE(std::signbit(sumsL[0]));
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, PairSumKernel, testing::ValuesIn(frameKernels()), kernelName);

// The pattern is the frame-by-frame clock run on from a tick: each frame's
// phase and the ticks so far, and the period to the next tick.
TEST(TickPattern, FollowsTheFrameByFrameClockFromATick) {
  for (double step : {1.0, 0.5, 1.0 / 3.0, 1.0 / 7.0, 1.0 / 45.0, 0.0005}) {
    auto pattern = std::make_unique<TickPattern>();
    ASSERT_TRUE(pattern->prepare(step));
    EXPECT_FALSE(pattern->prepare(step));
    DecimationState clock;
    clock.phase = 0.0;  // the frame that ticked
    std::int32_t ticks = 1;
    int period = 0;
    for (int i = 1; i < TickPattern::kLength; ++i) {
      if (clock.addFrame(0.0, 0.0, step) && ticks++ == 1) period = i;
      ASSERT_EQ(pattern->phase[i], clock.phase) << "step " << step << ", frame " << i;
      ASSERT_EQ(pattern->index[i], ticks) << "step " << step << ", frame " << i;
    }
    EXPECT_EQ(pattern->period, period) << "step " << step;
    EXPECT_GT(period, 0) << "the pattern holds a whole period";
  }
}

}  // namespace
}  // namespace solvane
