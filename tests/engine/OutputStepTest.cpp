/*
 * Checks how a mix value becomes a stored sample: the seed step, noise scaled to the value's float
 * exponent, the starting seeds drawn from rand(), and saturation at the float range. The scalar
 * functions are tested against fixed numbers and a closed formula. The vector kernels are then
 * compared bit for bit with an expectation built on ditherNoise, so a scalar failure puts the
 * kernel results in doubt too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/OutputStep.h"
#include "tests/engine/FrameKernels.h"

namespace solvane {
namespace {

using testing_support::frameKernels;
using testing_support::kAwkwardValues;
using testing_support::kernelName;
using testing_support::seedsFor;

// Seed 1 becomes 1 ^ (1 << 13) = 8193, the right shift by 17 adds nothing, and 8193 ^ (8193 << 5)
// = 270369. The seeds with the top bit set would show a right shift that copied the sign bit.
TEST(AdvanceSeed, IsTheXorshift13_17_5Step) {
  EXPECT_EQ(advanceSeed(1u), 270369u);
  EXPECT_EQ(advanceSeed(0xFFFFFFFFu), 253983u);
  EXPECT_EQ(advanceSeed(0x80000000u), 2148024320u);
}

struct ExponentCase {
  double value;
  int exponent;  // of the value rounded to float, as frexp gives it
};

class DitherNoise : public testing::TestWithParam<ExponentCase> {};

TEST_P(DitherNoise, ScalesTheCentredSeedByTheStoredExponent) {
  const ExponentCase& c = GetParam();
  // Both ends of the seed range and its centre: 0x7FFFFFFF gives exactly 0, and 0x80000000 a
  // single unit of 5.5e-36 before scaling.
  for (std::uint32_t seed : {1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    const double expected = ((double(seed) - 2147483647.0) * 5.5e-36) * std::pow(2.0, c.exponent + 62);
    EXPECT_EQ(ditherNoise(c.value, seed), expected) << c.value << " seed " << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(Values, DitherNoise,
                         testing::Values(ExponentCase{0.75, 0}, ExponentCase{-0.75, 0}, ExponentCase{1.0, 1},
                                         // Below 1 in double, but stored as the float 1.0.
                                         ExponentCase{1.0 - 0x1p-30, 1}, ExponentCase{0.0, 0}, ExponentCase{3.0, 2},
                                         ExponentCase{1e-40, -132},
                                         // Too small for a float: stored as 0.
                                         ExponentCase{1e-50, 0}));

struct BoundCase {
  double value;
  double bound;
};

class DitherBound : public testing::TestWithParam<BoundCase> {};

TEST_P(DitherBound, ExtremeSeedsReachTheBound) {
  const BoundCase& c = GetParam();
  for (std::uint32_t seed : {1u, 0xFFFFFFFFu}) {
    const double noise = std::fabs(ditherNoise(c.value, seed));
    EXPECT_LE(noise, c.bound);
    // The lower limit keeps the bound tight, so noise that is too weak fails as well.
    EXPECT_GT(noise, 0.995 * c.bound);
  }
}

// 0.75 has exponent 0, so the peak is 2147483648 * 5.5e-36 * 2^62, about 5.447e-8. 1.0 has
// exponent 1 and doubles it; 0.0 counts as exponent 0.
INSTANTIATE_TEST_SUITE_P(Values, DitherBound,
                         testing::Values(BoundCase{0.75, 5.45e-8}, BoundCase{1.0, 1.09e-7}, BoundCase{0.0, 5.45e-8}));

// Floats from 0.5 to 1 lie 2^-24 apart, about 5.96e-8, just above that peak.
TEST(DitherBound, NoiseAt0Point75StaysBelowOneFloatStep) {
  EXPECT_LT(std::fabs(ditherNoise(0.75, 1u)), 0x1p-24);
  EXPECT_LT(std::fabs(ditherNoise(0.75, 0xFFFFFFFFu)), 0x1p-24);
}

TEST(NoiseSeeds, AreTheNegatedNextRandValuesLeftFirst) {
  std::srand(2024);
  const int first = std::rand();
  const int second = std::rand();
  // A draw of 0 would negate to 0 and miss the lower limit checked at the end, which holds for
  // draws from 1 to RAND_MAX.
  ASSERT_NE(first, 0);
  ASSERT_NE(second, 0);
  std::srand(2024);
  const NoiseSeeds seeds = drawNoiseSeeds();
  EXPECT_EQ(seeds.left, 0u - static_cast<std::uint32_t>(first));
  EXPECT_EQ(seeds.right, 0u - static_cast<std::uint32_t>(second));
  EXPECT_GE(seeds.left, 0u - static_cast<std::uint32_t>(RAND_MAX));
}

// Beyond the float range a 32-bit sample saturates at +-FLT_MAX (the largest
// float, 0x1.fffffep127) instead of becoming infinite; NaN stays NaN.
TEST(OutputStep, FloatSamplesSaturateAtTheFloatRange) {
  constexpr float kTop = 0x1.fffffep127f;
  struct Case {
    double value;
    float stored;
  };
  // 0x1.ffffffp127 lies halfway between the largest float and 2^128, so a plain rounding cast
  // would give infinity; it must saturate instead.
  for (const Case& c :
       {Case{3.4e38 * 1.5, kTop}, Case{-1e300, -kTop}, Case{std::numeric_limits<double>::infinity(), kTop},
        Case{-std::numeric_limits<double>::infinity(), -kTop}, Case{0x1.fffffep127, kTop}, Case{0x1.ffffffp127, kTop},
        Case{0.5, 0.5f}}) {
    OutputStep step({0x80000000u, 0x80000000u});  // noise far below one float step of these values
    float left = 0.0f, right = 0.0f;
    step.write(c.value, -c.value, left, right);
    EXPECT_EQ(left, c.stored) << c.value;
    EXPECT_EQ(right, -c.stored) << c.value;
  }
  OutputStep step({0x80000000u, 0x80000000u});
  float left = 0.0f, right = 0.0f;
  step.write(std::numeric_limits<double>::quiet_NaN(), 0.0, left, right);
  EXPECT_TRUE(std::isnan(left));
}

// The vector output step at every width against ditherNoise, on awkward values.
class DitherKernel : public testing::TestWithParam<testing_support::FrameKernelCase> {};

// With wet 0 and dry gain 1 the mix is the dry value itself (plus +0.0), so the
// stored float is the dithered dry value.
TEST_P(DitherKernel, DitherMatchesTheScalarOutputStep) {
  const std::size_t n = kAwkwardValues.size();
  std::vector<double> dry = kAwkwardValues, phase(n + batch::kFramePadding, 1.0), points(3 + batch::kFramePadding, 0.0);
  dry.resize(n + batch::kFramePadding);
  std::vector<std::int32_t> index(n + batch::kFramePadding, 0);
  const std::vector<std::uint32_t> seeds = seedsFor(n);
  const FrameCurve curve{phase.data(), index.data(), points.data(), 0.0, 1.0, -1};
  // One of the two counts is odd, so at least one run ends in a partial vector at any even width.
  // Slots past the count must keep their 7.0f.
  for (int frames : {static_cast<int>(n), static_cast<int>(n) - 3}) {
    std::vector<float> out(n, 7.0f);
    GetParam().kernel.outputFloat(curve, dry.data(), seeds.data(), out.data(), frames);
    for (int f = 0; f < static_cast<int>(n); ++f) {
      const double mix = dry[f] * 1.0 + 0.0;
      const double dithered = mix + ditherNoise(mix, seeds[f]);
      // NaN compares false and takes the plain cast, so it stays NaN. Infinities take the other
      // branch, where the cast supplies just the sign.
      const float stored = std::fabs(dithered) > std::numeric_limits<float>::max()
                               ? std::copysign(std::numeric_limits<float>::max(), static_cast<float>(dithered))
                               : static_cast<float>(dithered);
      const float expected = f < frames ? stored : 7.0f;
      EXPECT_EQ(std::memcmp(&out[f], &expected, sizeof expected), 0)
          << "value " << dry[f] << ": " << out[f] << " instead of " << expected << " (" << frames << " frames)";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, DitherKernel, testing::ValuesIn(frameKernels()), kernelName);

}  // namespace
}  // namespace solvane
