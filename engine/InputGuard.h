// The input guard of every frame: a near-zero (or non-finite) input sample is
// replaced by the channel's seed noise, so the reverb never runs on denormals
// and never takes in a NaN or infinity. The seed is the one at the frame's start.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace solvane {

inline double guardInput(double sample, std::uint32_t seed) {
  const double magnitude = std::fabs(sample);
  if (!(magnitude >= 1.18e-23 && magnitude <= std::numeric_limits<double>::max()))
    return static_cast<double>(seed) * 1.18e-17;
  return sample;
}

}  // namespace solvane
