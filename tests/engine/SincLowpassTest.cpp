/*
 * Checks the 47-tap sinc lowpass at single ticks and in batches. Impulse responses are compared
 * with expectedTap, which works from stored sines, and constant input with fixed gains. The
 * one-tick process then serves as the reference for the batch kernels, which must match it bit for
 * bit. A filter is prepared with its cutoff before the first tick, and the history it keeps links
 * its outputs to earlier inputs.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <numbers>

#include "engine/SincLowpass.h"
#include "tests/engine/TickKernels.h"

namespace solvane {
namespace {

// sin(m * f) for m = 1..23, each the double nearest the exact sine of the
// double m * f (worked out to 300 bits apart from this code, then rounded once),
// so the expectation owes nothing to the platform's maths library.
struct SineRow {
  double f;
  std::array<double, 23> sines;
};

// The double nearest pi/2 is not pi/2 itself, so sin(2 * f) is stored as about 1.22e-16 and not as
// 0; the exact comparisons need these small values.
const std::array<SineRow, 3> kSines{{
    {0.5,
     {
         0x1.eaee8744b05f0p-2,  0x1.aed548f090ceep-1,  0x1.feb7a9b2c6d8bp-1,  0x1.d18f6ead1b446p-1,
         0x1.326af0dcfcab1p-1,  0x1.210386db6d55bp-3,  -0x1.6733b7eba621fp-2, -0x1.837b9dddc1eaep-1,
         -0x1.f47ed3dc74080p-1, -0x1.eaf81f5e09933p-1, -0x1.693c94e0ab057p-1, -0x1.1e1f18ab0a2c0p-2,
         0x1.b890d40c6cb3cp-3,  0x1.50608c26d0a08p-1,  0x1.e041886fcae30p-1,  0x1.fa8d2a028cf7bp-1,
         0x1.98d34d85fd9fcp-1,  0x1.a6026360c2f91p-2,  -0x1.33d1a94a4277ap-4, -0x1.1689ef5f34f52p-1,
         -0x1.c2677b8f04315p-1, -0x1.fffeb762e93ebp-1, -0x1.c03b4476ff6d2p-1,
     }},
    {std::numbers::pi / 2,
     {
         0x1.0000000000000p+0, 0x1.1a62633145c07p-53, -0x1.0000000000000p+0, -0x1.1a62633145c07p-52,
         0x1.0000000000000p+0, 0x1.a79394c9e8a0ap-52, -0x1.0000000000000p+0, -0x1.1a62633145c07p-51,
         0x1.0000000000000p+0, 0x1.60fafbfd97309p-51, -0x1.0000000000000p+0, -0x1.a79394c9e8a0ap-51,
         0x1.0000000000000p+0, 0x1.ee2c2d963a10cp-51, -0x1.0000000000000p+0, -0x1.1a62633145c07p-50,
         0x1.0000000000000p+0, 0x1.3daeaf976e788p-50, -0x1.0000000000000p+0, -0x1.60fafbfd97309p-50,
         0x1.0000000000000p+0, 0x1.6111d218effa2p-48, -0x1.0000000000000p+0,
     }},
    {std::numbers::pi / 4,
     {
         0x1.6a09e667f3bccp-1,  0x1.0000000000000p+0,  0x1.6a09e667f3bcdp-1,  0x1.1a62633145c07p-53,
         -0x1.6a09e667f3bccp-1, -0x1.0000000000000p+0, -0x1.6a09e667f3bcep-1, -0x1.1a62633145c07p-52,
         0x1.6a09e667f3bcbp-1,  0x1.0000000000000p+0,  0x1.6a09e667f3bd4p-1,  0x1.a79394c9e8a0ap-52,
         -0x1.6a09e667f3bd0p-1, -0x1.0000000000000p+0, -0x1.6a09e667f3bd5p-1, -0x1.1a62633145c07p-51,
         0x1.6a09e667f3bcfp-1,  0x1.0000000000000p+0,  0x1.6a09e667f3bd6p-1,  0x1.60fafbfd97309p-51,
         -0x1.6a09e667f3bcep-1, -0x1.0000000000000p+0, -0x1.6a09e667f3bd7p-1,
     }},
}};

// Takes k in 1..47 with the centre at 24; outside that range the index m - 1 would leave the
// table. Sine and x change sign together below the centre, so both sides agree: for f = 0.5, k =
// 23 gives -0.4794 / -0.5 = 0.9589, and k = 25 gives the same.
double expectedTap(int k, double f) {
  if (k == 24) return 1.0;
  const int m = k < 24 ? 24 - k : k - 24;
  for (const SineRow& row : kSines) {
    // The match is exact, so a test must pass the very double that its row holds.
    if (row.f != f) continue;
    const double sine = row.sines[m - 1];
    const double x = (k - 24) * f;
    return (k < 24 ? -sine : sine) / x;
  }
  ADD_FAILURE() << "no stored sines for f = " << f;
  return 0.0;
}

TEST(SincLowpass, TapsAreSymmetricWithCentreOne) {
  auto filter = std::make_unique<SincLowpass>();
  filter->prepare(0.5);
  const auto& taps = filter->taps();
  EXPECT_EQ(taps[23], 1.0);
  for (int m = 1; m <= 23; ++m) EXPECT_EQ(taps[23 - m], taps[23 + m]) << m;
}

// The two expected numbers are tied by gain = tapSum * 0.25 * sqrt(f): 6.0708 * 0.25 * 0.7071 =
// 1.0732.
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
  // Sixty ticks outlast the 47 taps and the one tick of delay, so the last output sees ones
  // throughout.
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
  for (int t = 0; t < c.impulseTick + 60; ++t) {
    const Stereo out = filter->process({t == c.impulseTick ? 1.0 : 0.0, 0.0});
    const int k = t - c.impulseTick;
    // The output lags by one tick, so k = 0 gives nothing, k = 1 the first tap and k = 47 the
    // last. The quarter is exact in binary, which leaves the product with the scale as the one
    // rounding after the tap itself.
    const double expected = (k >= 1 && k <= 47) ? (expectedTap(k, c.f) * 0.25) * scale : 0.0;
    ASSERT_EQ(out.left, expected) << "tick " << t;
    ASSERT_EQ(out.right, 0.0) << "tick " << t;
    if (k == 24) {
      EXPECT_NEAR(out.left, 0.25 * scale, 1e-15);
    }
  }
}

// Tick 0 meets an empty history, 30 is read across its end, and 100 comes after more than 47 ticks
// have gone in.
INSTANTIATE_TEST_SUITE_P(Positions, SincLowpassImpulse,
                         testing::Values(ImpulseCase{0.5, 0}, ImpulseCase{std::numbers::pi / 2, 30},
                                         ImpulseCase{std::numbers::pi / 4, 100}));

TEST(SincLowpass, PeakAtHalfRadianIsAboutPoint1768) {
  auto filter = std::make_unique<SincLowpass>();
  filter->prepare(0.5);
  Stereo out;
  // Tick 24 is where the centre tap of 1 meets the impulse, so the loop stops there, at 0.25 *
  // sqrt(0.5) = 0.17678.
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
      // The first kTapCount entries carry the ticks before the batch, and the test leaves it to
      // the kernel to keep them up to date. Junk goes in before the real ticks, which then
      // overwrite its start, so it remains just in the padding.
      std::fill(s->historyL.begin() + batch::kTapCount, s->historyL.end(), testing_support::kPaddingJunk);
      std::fill(s->historyR.begin() + batch::kTapCount, s->historyR.end(), testing_support::kPaddingJunk);
      for (int t = 0; t < n; ++t)
        s->historyL[batch::kTapCount + t] = left[done + t], s->historyR[batch::kTapCount + t] = right[done + t];
      GetParam().kernels.sinc(*s, n);
      for (int t = 0; t < n; ++t) {
        const Stereo expected = plain->process({left[done + t], right[done + t]});
        // Comparing bits tells -0.0 from 0.0, which == on doubles would not.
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
