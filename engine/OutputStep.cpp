#include "engine/OutputStep.h"

#include <cmath>
#include <cstdlib>

namespace solvane {

std::uint32_t drawNoiseSeed() {
  std::uint32_t seed = 0;
  do {
    seed = 0u - static_cast<std::uint32_t>(std::rand());
  } while (seed < 16386);
  return seed;
}

NoiseSeeds drawNoiseSeeds() {
  const std::uint32_t left = drawNoiseSeed();
  return {left, drawNoiseSeed()};
}

double ditherNoise(double value, std::uint32_t seed) {
  // The exponent of the value as it will be stored: rounding to float can carry
  // it into the next binade. A zero (or non-finite) value counts as exponent 0.
  const float stored = static_cast<float>(value);
  int exponent = 0;
  if (std::isfinite(stored)) std::frexp(static_cast<double>(stored), &exponent);
  return std::ldexp((static_cast<double>(seed) - 2147483647.0) * 5.5e-36, exponent + 62);
}

void OutputStep::write(double outL, double outR, float& sampleL, float& sampleR) {
  noiseSeedL = advanceSeed(noiseSeedL);
  const double ditheredL = outL + ditherNoise(outL, noiseSeedL);
  noiseSeedR = advanceSeed(noiseSeedR);
  const double ditheredR = outR + ditherNoise(outR, noiseSeedR);
  sampleL = static_cast<float>(ditheredL);
  sampleR = static_cast<float>(ditheredR);
}

void OutputStep::write(double outL, double outR, double& sampleL, double& sampleR) {
  noiseSeedL = advanceSeed(noiseSeedL);
  noiseSeedR = advanceSeed(noiseSeedR);
  sampleL = outL;
  sampleR = outR;
}

}  // namespace solvane
