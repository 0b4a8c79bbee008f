// The DAW test's bound: it must hold for any two seeds, and it must be the
// gain of a phase-periodic linear system.
#include "ExportMatch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace {

// The 32-bit output step as the reverb's documentation gives it, written
// out here on its own: exponent of the float-rounded value, one xorshift
// step, noise 2^(e + 62) x ((seed - 2147483647) x 5.5e-36), round to float.
float dithered(double value, uint32_t& seed) {
  int exponent = 0;
  std::frexp(static_cast<double>(static_cast<float>(value)), &exponent);
  seed ^= seed << 13;
  seed ^= seed >> 17;
  seed ^= seed << 5;
  double noise = std::ldexp(1.0, exponent + 62) * ((static_cast<double>(seed) - 2147483647.0) * 5.5e-36);
  return static_cast<float>(value + noise);
}

TEST(ExportMatch, DitherBoundHoldsForAnyTwoSeedsAndIsNotLoose) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> binade(-40, 2);
  std::uniform_int_distribution<uint32_t> seeds(1, UINT32_MAX);
  // Values at and just around powers of two, where the noise can cross a
  // binade, zero, which takes the noise of e = 0, and values of every size.
  std::vector<double> values = {0.0, 1e-30, -1e-30, 0.75, 1.0, -1.0, 0.5, 0.25};
  for (double edge : {1.0, 0.5, 2.0, 0.0078125})
    for (int steps = -4; steps <= 4; ++steps) values.push_back(edge + steps * edge * std::ldexp(1.0, -25));
  for (int i = 0; i < 2000; ++i) values.push_back(std::ldexp(mantissa(random), binade(random)));

  double largestRatio = 0.0;
  for (double value : values) {
    for (int pair = 0; pair < 200; ++pair) {
      uint32_t seedA = seeds(random), seedB = seeds(random);
      float a = dithered(value, seedA), b = dithered(value, seedB);
      double ratio = std::fabs(static_cast<double>(a) - b) / daw::ditherBound(a, b);
      ASSERT_LE(ratio, 1.0) << "value " << value << ": " << a << " and " << b;
      largestRatio = std::max(largestRatio, ratio);
    }
  }
  EXPECT_GT(largestRatio, 0.5);
}

TEST(ExportMatch, GuardGainIsTheWorstCaseGainOfAPeriodicLinearSystem) {
  // responses[input][phase], each from its impulse on.
  const std::vector<std::vector<std::vector<double>>> responses = {
      {{0.5, -0.25, 0.1}, {-0.1, 0.3}},
      {{0.2}, {-0.4, 0.05}},
  };
  // Per lag the larger magnitude over the phases: 0.5 + 0.3 + 0.1 and 0.4 + 0.05.
  const double gain = daw::guardGain(responses);
  EXPECT_DOUBLE_EQ(gain, 1.35);

  // The system itself: an input sample at time s on phase s % 2 contributes
  // its phase's response at lag t - s. Inputs within +-1 stay within the gain.
  std::mt19937 random(3);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const int frames = 64;
  for (int trial = 0; trial < 100; ++trial) {
    std::vector<std::vector<double>> input(2, std::vector<double>(frames));
    for (auto& channel : input)
      for (double& x : channel) x = trial == 0 ? 1.0 : unit(random);
    for (int t = 0; t < frames; ++t) {
      double y = 0.0;
      for (int channel = 0; channel < 2; ++channel)
        for (int s = 0; s <= t; ++s) {
          const auto& r = responses[channel][s % 2];
          if (static_cast<size_t>(t - s) < r.size()) y += r[t - s] * input[channel][s];
        }
      ASSERT_LE(std::fabs(y), gain + 1e-12);
    }
  }
}

}  // namespace
