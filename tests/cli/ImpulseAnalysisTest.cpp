#include "analysis/ImpulseAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "analysis/OctaveBands.h"

namespace solvane::analysis {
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

// A sixth-order Butterworth band-pass through the bilinear transform has
// |H|^2 = 1 / (1 + W^6), W = (w^2 - w0^2) / (w (w2 - w1)) on prewarped
// frequencies w = tan(pi f / fs): -3 dB at the edges, unity at the centre.
TEST(OctaveBands, SteadySineGainIsTheButterworthMagnitude) {
  for (const int rate : {44100, 96000}) {
    for (const double centre : kOctaveCentres) {
      auto warp = [&](double f) { return std::tan(std::numbers::pi * f / rate); };
      const double w1 = warp(centre / std::numbers::sqrt2), w2 = warp(centre * std::numbers::sqrt2);
      const double w0 = std::sqrt(w1 * w2);
      for (const double f :
           {centre, centre / std::numbers::sqrt2, centre * std::numbers::sqrt2, centre / 2, centre * 2, centre / 4}) {
        const double w = warp(f), band = (w * w - w0 * w0) / (w * (w2 - w1));
        const double expectedDb = -10.0 * std::log10(1.0 + std::pow(band, 6));
        std::vector<double> sine(std::size_t(rate) * 2);
        for (std::size_t i = 0; i < sine.size(); ++i) sine[i] = std::sin(2 * std::numbers::pi * f * double(i) / rate);
        const auto out = octaveBandFiltered(sine, centre, rate);
        double in = 0, got = 0;  // the second half, past the filter's start
        for (std::size_t i = sine.size() / 2; i < sine.size(); ++i) {
          in += sine[i] * sine[i];
          got += out[i] * out[i];
        }
        EXPECT_NEAR(10.0 * std::log10(got / in), expectedDb, 0.05) << centre << " Hz band at " << f << " Hz, " << rate;
      }
    }
  }
}

// Tones at the band centres, each decaying by 60 dB in its own time, the
// shorter times in the higher bands as in a room: each band's T30 is its own
// tone's time, not the broadband mix.
TEST(ImpulseAnalysis, OctaveBandT30IsEachBandsOwnDecayTime) {
  const double times[] = {2.0, 1.8, 1.6, 1.4, 1.2, 1.0, 0.8};
  std::vector<double> h(std::size_t(5.0 * kRate), 0.0);
  for (std::size_t b = 0; b < kOctaveCentres.size(); ++b) {
    const double rate = 6.0 * std::log(10.0) / times[b];
    for (std::size_t i = 0; i < h.size(); ++i) {
      const double t = double(i) / kRate;
      h[i] += std::exp(-rate * t / 2.0) * std::sin(2 * std::numbers::pi * kOctaveCentres[b] * t + 0.3 * double(b));
    }
  }
  const auto a = analyseImpulse(h, kRate);
  ASSERT_EQ(a.bands.size(), kOctaveCentres.size());
  for (std::size_t b = 0; b < a.bands.size(); ++b) {
    EXPECT_EQ(a.bands[b].centreHz, kOctaveCentres[b]);
    ASSERT_TRUE(a.bands[b].t30) << kOctaveCentres[b];
    EXPECT_NEAR(*a.bands[b].t30, times[b], times[b] * 0.02) << kOctaveCentres[b] << " Hz";
  }
}

TEST(ImpulseAnalysis, BandsAboveTheRatesReachHaveNoFigure) {
  const auto a = analyseImpulse(exponentialDecay(0.0, 0.5, 2.0), 16000);
  for (const auto& band : a.bands) EXPECT_EQ(band.t30.has_value(), band.centreHz <= 4000) << band.centreHz;
}

TEST(ImpulseAnalysis, FitLinesPassThroughTheDecayCurveWhereTheyWereFitted) {
  const auto a = analyseImpulse(exponentialDecay(0.1, 1.0, 3.0), kRate);
  ASSERT_TRUE(a.rt60Line && a.edtLine);
  for (const auto& line : {*a.rt60Line, *a.edtLine}) {
    EXPECT_NEAR(line.slopeDbPerSecond, -60.0, 0.3);
    for (const double t : {line.fromSeconds, line.toSeconds})
      EXPECT_NEAR(line.levelAt(t), a.decayDb[std::size_t(std::llround(t * kRate))], 0.1);
  }
  EXPECT_NEAR(a.rt60Line->levelAt(a.rt60Line->fromSeconds), -5.0, 0.1);
  EXPECT_NEAR(a.rt60Line->levelAt(a.rt60Line->toSeconds), -35.0, 0.1);
}

}  // namespace
}  // namespace solvane::analysis
