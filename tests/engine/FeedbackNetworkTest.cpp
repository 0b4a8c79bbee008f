/*
 * Checks FeedbackNetwork in steps that build on one another. With the gain at zero, an impulse
 * must follow a separate model of the six feed-forward stages. The next tests pin down the
 * feedback: what a tick leaves in feedbackL and feedbackR, how the first stage takes it up, and
 * when it is first heard in the other channel. Last, the batch kernels run beside the one-tick
 * process followed by curvePoint.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "engine/FeedbackNetwork.h"
#include "engine/OutputCurve.h"
#include "tests/engine/TickKernels.h"

namespace solvane {
namespace {

constexpr int kTable[6][6] = {
    {2, 3, 536, 190, 504, 609},   {8, 574, 558, 516, 12, 13},   {488, 560, 416, 585, 18, 19},
    {495, 21, 30, 578, 104, 487}, {157, 27, 280, 360, 452, 31}, {537, 291, 34, 483, 28, 542},
};

// The left stages are the table's rows in order, the right stages its columns from last to first:
// right stage 0 has the lengths 609, 13, 19, 487, 31 and 542.
int lineLength(bool left, int stage, int line) { return left ? kTable[stage][line] : kTable[line][5 - stage]; }

// Impulse response of one channel's six feed-forward stages with no feedback:
// the mix passes a line's own position with 2 and every other with -1; the
// output is the sum of the last stage times 2^-9. Path sums are small integers.
std::vector<double> pathResponse(bool left, int ticks) {
  // amplitude[d][j] is the summed gain of the paths that leave line j of the current stage at tick
  // d.
  std::vector<std::array<double, 6>> amplitude(ticks, std::array<double, 6>{});
  for (int j = 0; j < 6; ++j) amplitude[lineLength(left, 0, j)][j] += 1.0;
  for (int stage = 1; stage < 6; ++stage) {
    std::vector<std::array<double, 6>> next(ticks, std::array<double, 6>{});
    for (int d = 0; d < ticks; ++d)
      for (int j = 0; j < 6; ++j) {
        if (amplitude[d][j] == 0.0) continue;
        for (int k = 0; k < 6; ++k) {
          const int arrival = d + lineLength(left, stage, k);
          // Later arrivals are dropped here, but the first stage above is stored unchecked, so
          // ticks must exceed 609.
          if (arrival < ticks) next[arrival][k] += amplitude[d][j] * (j == k ? 2.0 : -1.0);
        }
      }
    amplitude = next;
  }
  std::vector<double> h(ticks, 0.0);
  for (int d = 0; d < ticks; ++d)
    for (double a : amplitude[d]) h[d] += a * 0.001953125;
  return h;
}

// The first tick adds each stage's shortest line, the last tick each stage's longest. First on the
// left: 2 + 8 + 18 + 21 + 27 + 28 = 104, at positions 0, 0, 4, 1, 1, 4. The mixes give 2 * -1 * -1
// * 2 * -1 = -4, and -4 / 512 = -0.0078125.
struct ImpulseCase {
  bool left;
  int firstTick;
  double firstValue;
  int lastTick;
  double lastValue;
};

class FeedbackNetworkImpulse : public testing::TestWithParam<ImpulseCase> {};

TEST_P(FeedbackNetworkImpulse, WithoutRegenFollowsThePathsOfItsChannelOnly) {
  const ImpulseCase& c = GetParam();
  constexpr int kTicks = 3500;
  const std::vector<double> expected = pathResponse(c.left, kTicks);
  auto network = std::make_unique<FeedbackNetwork>();
  int first = -1, last = -1;
  for (int t = 0; t < kTicks; ++t) {
    const double in = t == 0 ? 1.0 : 0.0;
    const Stereo out = network->process({c.left ? in : 0.0, c.left ? 0.0 : in}, 0.0);
    const double own = c.left ? out.left : out.right;
    ASSERT_EQ(own, expected[t]) << "tick " << t;
    ASSERT_EQ(c.left ? out.right : out.left, 0.0) << "tick " << t;
    if (own != 0.0) {
      if (first < 0) first = t;
      last = t;
    }
  }
  EXPECT_EQ(first, c.firstTick);
  EXPECT_EQ(expected[c.firstTick], c.firstValue);
  EXPECT_EQ(last, c.lastTick);
  EXPECT_EQ(expected[c.lastTick], c.lastValue);
}

INSTANTIATE_TEST_SUITE_P(Channels, FeedbackNetworkImpulse,
                         testing::Values(ImpulseCase{true, 104, -0.0078125, 3340, 0.00390625},
                                         ImpulseCase{false, 250, -0.0078125, 3367, -0.0078125}));

class FeedbackNetworkRegen : public testing::TestWithParam<double> {};

TEST_P(FeedbackNetworkRegen, ShortestLeftPathFillsTheRightFeedbackAtTick104) {
  auto network = std::make_unique<FeedbackNetwork>();
  for (int t = 0; t <= 104; ++t) network->process({t == 0 ? 1.0 : 0.0, 0.0}, GetParam());
  // The shortest path leaves -4 at position 4 of the last left stage; the mix makes that -8 at
  // position 4 and 4 elsewhere, and smoothing brings the first 4 down to 3. No feedback has come
  // round yet, so the gain makes no difference.
  const SixValues expected = {3, 4, 4, 4, -8, 4};
  EXPECT_EQ(network->feedbackR, expected);
  EXPECT_EQ(network->feedbackSmoothR, 3.0);
  EXPECT_EQ(network->feedbackL, SixValues{});
  EXPECT_EQ(network->feedbackSmoothL, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Gains, FeedbackNetworkRegen, testing::Values(0.0, 0.0005, 0.001302083203125));

TEST(FeedbackNetwork, FirstCrossChannelOutputAtTick355IsMinusGOver32) {
  for (double g : {0.0005, 0.001302083203125}) {
    auto network = std::make_unique<FeedbackNetwork>();
    for (int t = 0; t < 355; ++t) {
      const Stereo out = network->process({t == 0 ? 1.0 : 0.0, 0.0}, g);
      ASSERT_EQ(out.right, 0.0) << "tick " << t << " g " << g;
    }
    EXPECT_EQ(network->process({0.0, 0.0}, g).right, -g / 32) << "g " << g;
  }
}

// Every line starts with index 1, so its first step stores into slot 1.
template <typename Stage>
SixValues firstStoredInputs(const Stage& stage) {
  // Entry j is what line j took in on the first tick; read it before the index comes round to slot
  // 1 again.
  return std::apply([](const auto&... line) { return SixValues{line.slots[1]...}; }, stage.lines);
}

TEST(FeedbackNetwork, FirstStageTakesTheFeedbackRotatedByOneTimesRegenPlusTheInput) {
  auto network = std::make_unique<FeedbackNetwork>();
  network->feedbackL = {1, 2, 3, 4, 5, 6};
  network->feedbackR = {-1, -2, -3, -4, -5, -6};
  network->process({0.25, 0.75}, 0.5);
  // Line j takes feedback j + 1 and the last line feedback 0: on the left 0.25 + 0.5 * 2 = 1.25
  // first and 0.25 + 0.5 * 1 = 0.75 last.
  const SixValues expectedL = {1.25, 1.75, 2.25, 2.75, 3.25, 0.75};
  const SixValues expectedR = {-0.25, -0.75, -1.25, -1.75, -2.25, 0.25};
  EXPECT_EQ(firstStoredInputs(std::get<0>(network->linesL)), expectedL);
  EXPECT_EQ(firstStoredInputs(std::get<0>(network->linesR)), expectedR);
}

// The batch kernel at every width against the network's rule of one tick
// and the curve point beside it, over batches of every length, at full and
// at middle "Regen", with junk in the padding past each batch.
class NetworkKernel : public testing::TestWithParam<testing_support::TickKernelCase> {};

TEST_P(NetworkKernel, FeedsBackLikeTheRuleOfOneTick) {
  using testing_support::sameBits;
  const int ticks = 5000;
  const std::vector<double> left = testing_support::awkwardSignal(ticks, 7),
                            right = testing_support::awkwardSignal(ticks, 8);
  const std::vector<double> earlyL = testing_support::awkwardSignal(ticks, 9),
                            earlyR = testing_support::awkwardSignal(ticks, 10);
  for (const double regenGain : {0.001302083203125, 0.0005}) {
    const double earlyLevel = 0.75;
    auto plain = std::make_unique<FeedbackNetwork>();
    auto s = std::make_unique<batch::TickBatchState>();
    int done = 0;
    for (int n : testing_support::batchLengths(ticks, 11)) {
      // Refilled before each batch, so that the entries from n on hold junk and not an earlier
      // batch's samples; a kernel that lets them into its lines or results fails below.
      std::fill(s->filteredL.begin(), s->filteredL.end(), testing_support::kPaddingJunk);
      std::fill(s->filteredR.begin(), s->filteredR.end(), -testing_support::kPaddingJunk);
      for (int t = 0; t < n; ++t) {
        s->filteredL[t] = left[done + t], s->filteredR[t] = right[done + t];
        s->historyL[batch::kTapCount + t] = earlyL[done + t], s->historyR[batch::kTapCount + t] = earlyR[done + t];
      }
      GetParam().kernels.network(*s, n, regenGain, earlyLevel);
      for (int t = 0; t < n; ++t) {
        const Stereo net = plain->process({left[done + t], right[done + t]}, regenGain);
        const double pointL = curvePoint(net.left, earlyL[done + t], earlyLevel);
        const double pointR = curvePoint(net.right, earlyR[done + t], earlyLevel);
        ASSERT_TRUE(sameBits(s->pointL[3 + t], pointL)) << "regen " << regenGain << ", tick " << done + t;
        ASSERT_TRUE(sameBits(s->pointR[3 + t], pointR)) << "regen " << regenGain << ", tick " << done + t;
      }
      done += n;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, NetworkKernel, testing::ValuesIn(testing_support::tickKernels()),
                         testing_support::tickKernelName);

}  // namespace
}  // namespace solvane
