#include "engine/OutputStep.h"

#include <cstdlib>

namespace solvane {

std::uint32_t drawNoiseSeed() {
  // Draws again below this: in practice only for a draw of 0, which would
  // give the seed 0, from which the generator never moves.
  constexpr std::uint32_t kSmallestSeed = 16386;
  std::uint32_t seed = 0;
  do {
    seed = 0u - static_cast<std::uint32_t>(std::rand());
  } while (seed < kSmallestSeed);
  return seed;
}

NoiseSeeds drawNoiseSeeds() {
  const std::uint32_t left = drawNoiseSeed();
  return {left, drawNoiseSeed()};
}

void OutputStep::write(double outL, double outR, float& sampleL, float& sampleR) {
  noiseSeedL = advanceSeed(noiseSeedL);
  const double ditheredL = outL + ditherNoise(outL, noiseSeedL);
  noiseSeedR = advanceSeed(noiseSeedR);
  const double ditheredR = outR + ditherNoise(outR, noiseSeedR);
  sampleL = toFloatSample(ditheredL);
  sampleR = toFloatSample(ditheredR);
}

void OutputStep::write(double outL, double outR, double& sampleL, double& sampleR) {
  noiseSeedL = advanceSeed(noiseSeedL);
  noiseSeedR = advanceSeed(noiseSeedR);
  sampleL = outL;
  sampleR = outR;
}

}  // namespace solvane
