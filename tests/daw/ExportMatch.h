// How far two 32-bit renders of the reverb may lie apart when only their
// noise seeds differ: the dither's share per sample, and the gain that the
// input guard's noise goes through. Used by daw_match; no I/O here.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace daw {

// Dither adds at most 0.914 float steps (2^31 x 5.5e-36 x 2^(e + 62) for
// the value's binary exponent e) before the rounding to float adds half a
// step: two renders lie within 2 x 1.414 steps of each other, a step taken
// at the larger output. (Where the noise takes both below the power of two
// at their value's binade edge, the edge holds them within 2.33 of their
// steps.) A value that rounds to zero takes the noise of e = 0, up to
// 0.914 x 2^-24, and gives outputs no larger than that.
inline double ditherBound(float a, float b) {
  const double larger = std::max(std::fabs(static_cast<double>(a)), std::fabs(static_cast<double>(b)));
  const double zeroNoise = 0.915 * std::ldexp(1.0, -24);
  if (larger <= zeroNoise) return 2.0 * zeroNoise;
  int exponent = 0;
  std::frexp(larger, &exponent);
  return 2.0 * (0.914 + 0.5) * std::ldexp(1.0, exponent - 24);
}

// A silent input frame becomes seed x 1.18e-17 with a 32-bit seed: two
// processes' guarded inputs differ by less than this.
inline constexpr double kGuardStep = 4294967296.0 * 1.18e-17;

// The reverb is linear and periodic in its tick phase, so the response to an
// input sample depends on its lag and its phase: responses[input][phase] is
// one output's response to an impulse on that input at that phase, from the
// impulse on. An output sample moves by at most the guard step times, per
// input, the sum over lags of the largest response at the lag over phases.
inline double guardGain(const std::vector<std::vector<std::vector<double>>>& responses) {
  double gain = 0.0;
  for (const auto& phases : responses) {
    size_t lags = 0;
    for (const auto& r : phases) lags = std::max(lags, r.size());
    for (size_t lag = 0; lag < lags; ++lag) {
      double largest = 0.0;
      for (const auto& r : phases)
        if (lag < r.size()) largest = std::max(largest, std::fabs(r[lag]));
      gain += largest;
    }
  }
  return gain;
}

}  // namespace daw
