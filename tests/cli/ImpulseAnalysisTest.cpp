#include "cli/ImpulseAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>

namespace solvane::cli {
namespace {

constexpr int kRate = 44100;

// After `onset` seconds of silence, a response whose energy falls by exactly
// 60 dB every `rt60` seconds (alternating sign, amplitude e^(-a t / 2)).
std::vector<double> exponentialDecay(double onset, double rt60, double seconds) {
  const double a = 6.0 * std::log(10.0) / rt60;  // energy decay rate per second
  std::vector<double> h(std::size_t(seconds * kRate), 0.0);
  const auto first = std::size_t(std::llround(onset * kRate));
  for (std::size_t i = first; i < h.size(); ++i) {
    const double t = double(i - first) / kRate;
    h[i] = ((i - first) % 2 ? -1.0 : 1.0) * std::exp(-a * t / 2.0);
  }
  return h;
}

TEST(ImpulseAnalysis, ExponentialDecayGivesItsReverberationTimeOnsetAndClarity) {
  for (double rt60 : {0.4, 1.2, 3.0}) {
    const auto a = analyseImpulse(exponentialDecay(0.05, rt60, 0.05 + 3.0 * rt60), kRate);
    EXPECT_NEAR(a.onsetSeconds, 0.05, 1e-9);
    ASSERT_TRUE(a.rt60 && a.edt);
    EXPECT_NEAR(*a.rt60, rt60, rt60 * 0.005);
    EXPECT_NEAR(*a.edt, rt60, rt60 * 0.005);
    // Geometric sums: early/late = e^(a T) - 1 for a split T after onset.
    const double rate = 6.0 * std::log(10.0) / rt60;
    EXPECT_NEAR(*a.c50, 10.0 * std::log10(std::exp(rate * 0.050) - 1.0), 0.02);
    EXPECT_NEAR(*a.c80, 10.0 * std::log10(std::exp(rate * 0.080) - 1.0), 0.02);
  }
}

TEST(ImpulseAnalysis, DecayCurveStartsAtZeroDecibelsAndFalls) {
  const auto a = analyseImpulse(exponentialDecay(0.0, 1.0, 2.0), kRate);
  ASSERT_EQ(a.decayDb.size(), std::size_t(2 * kRate));
  EXPECT_DOUBLE_EQ(a.decayDb[0], 0.0);
  EXPECT_NEAR(a.decayDb[kRate / 2], -30.0, 0.01);
}

TEST(ImpulseAnalysis, NoFigureWithoutEnoughDecay) {
  // Cut after 0.5 s of a 2 s decay: the backward integral spans too little.
  const auto shortRange = analyseImpulse(exponentialDecay(0.0, 20.0, 0.5), kRate);
  EXPECT_FALSE(shortRange.rt60);
  const auto silent = analyseImpulse(std::vector<double>(1000, 0.0), kRate);
  EXPECT_FALSE(silent.rt60);
  EXPECT_FALSE(silent.edt);
  EXPECT_FALSE(silent.c80);
}

}  // namespace
}  // namespace solvane::cli
