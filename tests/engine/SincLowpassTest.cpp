/*
 * Checks the low-pass filter against the closed formula of its taps and a few fixed figures, and
 * then the batch kernels bit for bit against the filter's own tick-by-tick result. Each filter is
 * prepared with its cutoff before its taps are read or audio goes in. It remembers earlier ticks,
 * so every run starts with a fresh filter and feeds it in order. The kernel test gives a plain
 * filter and a batch state the same signal and compares them tick by tick.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "engine/SincLowpass.h"
#include "tests/engine/TickKernels.h"

namespace solvane {
namespace {

double expectedTap(int k, double f) {
  // At the centre x is 0 and sin(x) / x would be 0 / 0, so the limit 1 is returned instead. Here k
  // counts from 1, so k = 24 stands for taps[23].
  if (k == 24) return 1.0;
  const double x = (k - 24) * f;
  return std::sin(x) / x;
}

TEST(SincLowpass, TapsAreSymmetricWithCentreOne) {
  auto filter = std::make_unique<SincLowpass>();
  filter->prepare(0.5);
  const auto& taps = filter->taps();
  EXPECT_EQ(taps[23], 1.0);
  for (int m = 1; m <= 23; ++m) EXPECT_EQ(taps[23 - m], taps[23 + m]) << m;
}

// The gain is the sum of the taps times 0.25 times the square root of f: for f = 0.5, 6.0708 *
// 0.25 * 0.7071 = 1.0732.
struct GainCase {
  double f;
  double tapSum;
  double gain;
};

class SincLowpassGain : public testing::TestWithParam<GainCase> {};

TEST_P(SincLowpassGain, ConstantInputAtEitherEndOfTheFilterRange) {
  const GainCase& c = GetParam();
  auto filter = std::make_unique<SincLowpass>();
  filter->prepare(c.f);
  double tapSum = 0.0;
  for (double tap : filter->taps()) tapSum += tap;
  EXPECT_NEAR(tapSum, c.tapSum, 5e-5);

  Stereo out;
  // Sixty ticks outlast the 47 taps and the delay of one tick, so at the end every tap reads the
  // constant 1.
  for (int t = 0; t < 60; ++t) out = filter->process({1.0, 0.0});
  EXPECT_NEAR(out.left, c.gain, 5e-5);
  EXPECT_EQ(out.right, 0.0);
}

INSTANTIATE_TEST_SUITE_P(FilterEnds, SincLowpassGain,
                         testing::Values(GainCase{0.5, 6.0708, 1.0732},
                                         GainCase{std::numbers::pi / 2, 1.9735, 0.6184}));

struct ImpulseCase {
  double f;
  int impulseTick;  // ticks 1..47 read across the end of the history
};

class SincLowpassImpulse : public testing::TestWithParam<ImpulseCase> {};

TEST_P(SincLowpassImpulse, ResponseIsTheTapsDelayedByOneTick) {
  const ImpulseCase& c = GetParam();
  auto filter = std::make_unique<SincLowpass>();
  filter->prepare(c.f);
  const double scale = std::sqrt(c.f);
  // The run goes 60 ticks past the impulse, so it also sees the output return to exactly zero
  // after the 47th tap.
  for (int t = 0; t < c.impulseTick + 60; ++t) {
    const Stereo out = filter->process({t == c.impulseTick ? 1.0 : 0.0, 0.0});
    const int k = t - c.impulseTick;
    // On the impulse's own tick k is 0 and the output must still be zero. The comparison is exact,
    // so a change in how either side computes the sine quotient can make it fail.
    const double expected = (k >= 1 && k <= 47) ? (expectedTap(k, c.f) * 0.25) * scale : 0.0;
    ASSERT_EQ(out.left, expected) << "tick " << t;
    ASSERT_EQ(out.right, 0.0) << "tick " << t;
    if (k == 24) {
      EXPECT_NEAR(out.left, 0.25 * scale, 1e-15);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Positions, SincLowpassImpulse,
                         testing::Values(ImpulseCase{0.5, 0}, ImpulseCase{std::numbers::pi / 2, 30},
                                         ImpulseCase{std::numbers::pi / 4, 100}));

TEST(SincLowpass, PeakAtHalfRadianIsAboutPoint1768) {
  auto filter = std::make_unique<SincLowpass>();
  filter->prepare(0.5);
  Stereo out;
  // The loop stops at tick 24, where the centre tap meets the impulse of tick 0: 0.25 * sqrt(0.5)
  // is about 0.1768.
  for (int t = 0; t <= 24; ++t) out = filter->process({t == 0 ? 1.0 : 0.0, t == 0 ? 1.0 : 0.0});
  EXPECT_NEAR(out.left, 0.1768, 5e-5);
  EXPECT_EQ(out.left, out.right);
}

// The batch kernel at every width against the filter's rule of one tick, over
// batches of every length, with junk in the padding past each batch.
class SincKernel : public testing::TestWithParam<testing_support::TickKernelCase> {};

TEST_P(SincKernel, FiltersLikeTheRuleOfOneTick) {
  using testing_support::sameBits;
  const int ticks = 3000;
  const std::vector<double> left = testing_support::awkwardSignal(ticks, 4),
                            right = testing_support::awkwardSignal(ticks, 5);
  for (double freq : {0.5, 1.1, 1.5707963267948966}) {
    auto plain = std::make_unique<SincLowpass>();
    plain->prepare(freq);
    auto s = std::make_unique<batch::TickBatchState>();
    s->prepareSinc(freq);
    int done = 0;
    for (int n : testing_support::batchLengths(ticks, 6)) {
      // The junk goes in before the batch's samples, which then overwrite its first n places. It
      // is renewed for each batch, or a short batch would find old samples behind it. The first
      // tapCount entries are left alone: they are the history that the kernel itself has to carry
      // over from batch to batch.
      std::fill(s->historyL.begin() + batch::tapCount, s->historyL.end(), testing_support::paddingJunk);
      std::fill(s->historyR.begin() + batch::tapCount, s->historyR.end(), testing_support::paddingJunk);
      for (int t = 0; t < n; ++t)
        s->historyL[batch::tapCount + t] = left[done + t], s->historyR[batch::tapCount + t] = right[done + t];
      GetParam().kernels.sinc(*s, n);
      // Just the n real ticks are compared; results past them come from padding and mean nothing.
      for (int t = 0; t < n; ++t) {
        const Stereo expected = plain->process({left[done + t], right[done + t]});
        ASSERT_TRUE(sameBits(s->filteredL[t], expected.left)) << "cutoff " << freq << ", tick " << done + t;
        ASSERT_TRUE(sameBits(s->filteredR[t], expected.right)) << "cutoff " << freq << ", tick " << done + t;
      }
      done += n;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, SincKernel, testing::ValuesIn(testing_support::tickKernels()),
                         testing_support::tickKernelName);

}  // namespace
}  // namespace solvane
