/*
 * Checks EarlyReflectionNetwork against a model that shares no code with it: the 27 delay paths
 * through three stages of three lines, each with its sign. An impulse goes through one channel at
 * a time and each tick is compared with the model; a steady input then checks the sum of the
 * paths. Last, the batch kernels run beside the one-tick process, which the earlier tests have
 * tied to the paths.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "engine/EarlyReflectionNetwork.h"
#include "tests/engine/TickKernels.h"

namespace solvane {
namespace {

using Stages = std::array<std::array<int, 3>, 3>;

// The nine lengths as rows (left stages) and as columns, last column first (right stages).
constexpr Stages kLeftStages = {{{250, 1174, 305}, {1267, 1240, 1387}, {1461, 1448, 1564}}};
constexpr Stages kRightStages = {{{305, 1387, 1564}, {1174, 1240, 1448}, {250, 1267, 1461}}};

// Impulse response from the 27 paths: the mix between stages passes a line's
// own position with -1 and every other position with +1.
std::vector<double> pathResponse(const Stages& s, int ticks) {
  std::vector<double> h(ticks, 0.0);
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b)
      for (int c = 0; c < 3; ++c) {
        const int sign = (a == b ? -1 : 1) * (b == c ? -1 : 1);
        h[s[0][a] + s[1][b] + s[2][c]] += sign * 0.125;
      }
  return h;
}

struct ImpulseCase {
  bool left;
  int firstTick;
  double firstValue;
  int lastTick;
};

class EarlyReflectionImpulse : public testing::TestWithParam<ImpulseCase> {};

TEST_P(EarlyReflectionImpulse, FollowsTheTwentySevenPathsOfItsChannelOnly) {
  const ImpulseCase& c = GetParam();
  constexpr int kTicks = 4600;
  const std::vector<double> expected = pathResponse(c.left ? kLeftStages : kRightStages, kTicks);
  auto network = std::make_unique<EarlyReflectionNetwork>();

  int nonzero = 0, first = -1, last = -1;
  double firstValue = 0.0;
  for (int t = 0; t < kTicks; ++t) {
    const double in = t == 0 ? 1.0 : 0.0;
    const Stereo out = network->process({c.left ? in : 0.0, c.left ? 0.0 : in});
    const double own = c.left ? out.left : out.right;
    const double other = c.left ? out.right : out.left;
    ASSERT_EQ(own, expected[t]) << "tick " << t;
    ASSERT_EQ(other, 0.0) << "tick " << t;
    if (own != 0.0) {
      ++nonzero;
      if (first < 0) first = t, firstValue = own;
      last = t;
    }
  }
  // Fewer than 27 nonzero ticks would mean that paths arrive together and merge or cancel.
  EXPECT_EQ(nonzero, 27);
  EXPECT_EQ(first, c.firstTick);
  EXPECT_EQ(firstValue, c.firstValue);
  EXPECT_EQ(last, c.lastTick);
}

INSTANTIATE_TEST_SUITE_P(Channels, EarlyReflectionImpulse,
                         testing::Values(ImpulseCase{true, 2938, -0.125, 4125}, ImpulseCase{false, 1729, 0.125, 4473}));

TEST(EarlyReflectionNetwork, SteadyInputGivesThreeEighths) {
  auto network = std::make_unique<EarlyReflectionNetwork>();
  Stereo out;
  // The final pass is tick 4473, when the last right path arrives. For each middle line the signs
  // on either side sum to 1 (two +1, one -1), so the three middle lines give 3 * 0.125.
  for (int t = 0; t < 4474; ++t) out = network->process({1.0, 1.0});
  EXPECT_EQ(out.left, 0.375);
  EXPECT_EQ(out.right, 0.375);
}

// The batch kernel at every width against the network's rule of one tick,
// over batches of every length, long enough for the longest paths.
class EarlyKernel : public testing::TestWithParam<testing_support::TickKernelCase> {};

TEST_P(EarlyKernel, ReflectsLikeTheRuleOfOneTick) {
  using testing_support::sameBits;
  const int ticks = 6000;
  const std::vector<double> left = testing_support::awkwardSignal(ticks, 1),
                            right = testing_support::awkwardSignal(ticks, 2);
  // Both keep their state through all batches, so an error at one batch's edge can still show in
  // later ticks.
  auto plain = std::make_unique<EarlyReflectionNetwork>();
  auto s = std::make_unique<batch::TickBatchState>();
  int done = 0;
  for (int n : testing_support::batchLengths(ticks, 3)) {
    for (int t = 0; t < n; ++t) s->inL[t] = left[done + t], s->inR[t] = right[done + t];
    GetParam().kernels.early(*s, n);
    for (int t = 0; t < n; ++t) {
      const Stereo expected = plain->process({left[done + t], right[done + t]});
      ASSERT_TRUE(sameBits(s->historyL[batch::kTapCount + t], expected.left)) << "tick " << done + t;
      ASSERT_TRUE(sameBits(s->historyR[batch::kTapCount + t], expected.right)) << "tick " << done + t;
    }
    done += n;
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, EarlyKernel, testing::ValuesIn(testing_support::tickKernels()),
                         testing_support::tickKernelName);

}  // namespace
}  // namespace solvane
