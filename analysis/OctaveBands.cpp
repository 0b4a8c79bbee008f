/*
 * Filters a signal to one octave band with a cascade of second-order sections. octaveBandFiltered
 * has design place the poles for the centre and rate on every call, then passes the scaled signal
 * through the sections one after another, in place. design makes no range check of its own, so
 * octaveBandFits is to be asked first.
 */
#include "analysis/OctaveBands.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace solvane::analysis {
namespace {

using Complex = std::complex<double>;
constexpr int kPrototypeOrder = 3;
constexpr double kMaxEdgeOverNyquist = 0.9;

// One section: zeros at z = 1 and z = -1, a conjugate pole pair.
struct Section {
  double a1, a2;  // denominator 1 + a1 z^-1 + a2 z^-2
};

struct BandPass {
  std::vector<Section> sections;
  double gain = 1;
};

BandPass design(double centreHz, int sampleRate) {
  const double fs = sampleRate;
  // The bilinear transform squeezes the frequency axis, so the edges are shifted beforehand to
  // land at the wanted frequencies afterwards.
  auto prewarp = [&](double f) { return 2.0 * fs * std::tan(std::numbers::pi * f / fs); };
  const double low = prewarp(centreHz / std::numbers::sqrt2), high = prewarp(centreHz * std::numbers::sqrt2);
  const double w0 = std::sqrt(low * high), bandwidth = high - low;

  BandPass filter;
  for (int k = 0; k < kPrototypeOrder; ++k) {
    // Butterworth low-pass prototype pole; each becomes two band-pass poles,
    // the roots of s^2 - p B s + w0^2.
    const Complex p = std::polar(1.0, std::numbers::pi * (2.0 * k + kPrototypeOrder + 1) / (2.0 * kPrototypeOrder));
    const Complex root = std::sqrt(p * p * bandwidth * bandwidth - 4.0 * w0 * w0);
    for (const Complex s : {(p * bandwidth + root) / 2.0, (p * bandwidth - root) / 2.0}) {
      const Complex z = (2.0 * fs + s) / (2.0 * fs - s);
      if (z.imag() > 0) filter.sections.push_back({-2.0 * z.real(), std::norm(z)});
    }
  }
  // Unity gain at the centre.
  const Complex e = std::polar(1.0, -2.0 * std::numbers::pi * centreHz / fs);
  Complex response = 1.0;
  for (const auto& s : filter.sections) response *= (1.0 - e * e) / (1.0 + s.a1 * e + s.a2 * e * e);
  filter.gain = 1.0 / std::abs(response);
  return filter;
}

}  // namespace

bool octaveBandFits(double centreHz, int sampleRate) {
  // At 22050 Hz the limit is 9922.5 Hz, so the 8 kHz band, whose upper edge is about 11314 Hz,
  // does not fit.
  return centreHz * std::numbers::sqrt2 < kMaxEdgeOverNyquist * sampleRate / 2.0;
}

std::vector<double> octaveBandFiltered(std::span<const double> signal, double centreHz, int sampleRate) {
  const BandPass filter = design(centreHz, sampleRate);
  std::vector<double> out(signal.begin(), signal.end());
  for (double& x : out) x *= filter.gain;
  for (const auto& s : filter.sections) {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (double& x : out) {
      const double y = x - x2 - s.a1 * y1 - s.a2 * y2;
      // The input is saved before x is overwritten below, since out holds both the input and the
      // output of a section.
      x2 = x1;
      x1 = x;
      y2 = y1;
      y1 = y;
      x = y;
    }
  }
  return out;
}

}  // namespace solvane::analysis
