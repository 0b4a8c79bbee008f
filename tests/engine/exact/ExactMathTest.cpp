// exactSin and exactCube against MPFR's correctly rounded results on a sample
// of their inputs: the taps' arguments for random and named "Filter" values,
// the doubles around every multiple of pi/2 the taps reach (where the reduced
// argument is smallest), random doubles over the whole range, and the cubes
// of 1 - "Regen" for random, named, tiny and grid values. The exhaustive
// check over every input is exact_math_check.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "engine/BlockControls.h"
#include "engine/ExactMath.h"
#include "engine/ParameterValues.h"
#include "tests/engine/exact/MpfrReference.h"

namespace {

using solvane::exactCube;
using solvane::exactSin;
using solvane::test::mpfrCube;
using solvane::test::mpfrSin;

double sincFreqOf(float filter) {
  solvane::ParameterValues p;
  p.filter = filter;
  return solvane::deriveBlockControls(p, 44100.0f).sincFreq;
}

// Counts the wrong sines over `xs` (and their negations), printing the first few.
int wrongSines(const std::vector<double>& xs) {
  int wrong = 0;
  for (const double x : xs) {
    const double want = mpfrSin(x);
    if (exactSin(x) == want && exactSin(-x) == -want) continue;
    if (++wrong <= 5) ADD_FAILURE() << "sin(" << std::hexfloat << x << ") = " << exactSin(x) << ", want " << want;
  }
  return wrong;
}

TEST(ExactSin, TapArgumentsOfNamedAndRandomFilterValues) {
  std::vector<float> filters = {0.505f, 0.688f, 0.5f, 1.0f, 0.3184f, 0.75f, 0.9999999f};
  std::mt19937 random(19);
  std::uniform_real_distribution<float> unit(0.3183f, 1.0f);
  for (int i = 0; i < 6000; ++i) filters.push_back(unit(random));
  std::vector<double> xs;
  for (const float filter : filters)
    for (int m = 1; m < 24; ++m) xs.push_back(static_cast<double>(m) * sincFreqOf(filter));
  EXPECT_EQ(wrongSines(xs), 0) << "of " << xs.size();
}

// The doubles within 300 ulps of n pi/2, n = 1..30: sin is nearly 0 or +-1
// there, and the reduction cancels up to 50 bits.
TEST(ExactSin, DoublesAroundMultiplesOfHalfPi) {
  std::vector<double> xs;
  for (int n = 1; n <= 30; ++n) {
    const double centre = static_cast<double>(n) * 1.5707963267948966;
    double below = centre, above = centre;
    for (int i = 0; i < 300; ++i) {
      xs.push_back(below = std::nextafter(below, 0.0));
      xs.push_back(above = std::nextafter(above, 100.0));
    }
    xs.push_back(centre);
  }
  EXPECT_EQ(wrongSines(xs), 0) << "of " << xs.size();
}

TEST(ExactSin, RandomDoublesOverTheRange) {
  std::mt19937_64 random(1919);
  std::uniform_real_distribution<double> range(0.0, 48.0);
  std::vector<double> xs = {0x1p-1074, 0x1p-30, 1e-8, 0.785398, 0.7853981633974483, 48.0, 1.0 / 64, 51.0 / 64};
  for (int i = 0; i < 150000; ++i) xs.push_back(range(random));
  std::uniform_real_distribution<double> small(0.0, 1.0);  // many binades near 0
  for (int i = 0; i < 20000; ++i) xs.push_back(std::ldexp(1.0 + small(random), -static_cast<int>(i % 60)));
  EXPECT_EQ(wrongSines(xs), 0) << "of " << xs.size();
}

TEST(ExactSin, ZeroKeepsItsSignAndOutOfRangeIsNaN) {
  EXPECT_TRUE(std::signbit(exactSin(-0.0)));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(exactSin(0.0)), 0u);
  for (const double x : {48.000000000000007, -49.0, 1e300, std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN()})
    EXPECT_TRUE(std::isnan(exactSin(x))) << x;
}

TEST(ExactCube, OneMinusRegenForRandomNamedTinyAndGridValues) {
  std::vector<float> regens = {
      0.0f,     1.0f,     0.5f,      0.101f,          0.524f, 0.895f,     0x1p-24f, 1.0f - 0x1p-24f,
      0x1p-30f, 0x1p-54f, 0x1p-149f, 0x1.fffffep-31f, 0.125f, 0.12499999f};
  for (int k = 0; k <= 1000; ++k) regens.push_back(static_cast<float>(k) / 1000.0f);
  std::mt19937 random(101);
  std::uniform_int_distribution<std::uint32_t> bits(0, 0x3f800000);  // every float 0..1 alike, tiny ones included
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int i = 0; i < 100000; ++i) regens.push_back(std::bit_cast<float>(bits(random)));
  for (int i = 0; i < 100000; ++i) regens.push_back(unit(random));
  int wrong = 0;
  for (const float regen : regens) {
    const double a = 1.0 - static_cast<double>(regen);
    if (exactCube(a) == mpfrCube(a)) continue;
    if (++wrong <= 5) ADD_FAILURE() << "cube of 1 - " << std::hexfloat << regen << " = " << exactCube(a);
  }
  EXPECT_EQ(wrong, 0) << "of " << regens.size();
}

}  // namespace
