// The last step of every frame and the owner of the two noise seeds. The 32-bit
// step adds noise scaled to the binary exponent of each sample (about +-0.91 of
// a float step) and rounds to float; the 64-bit step stores the doubles as they
// are. Both advance each seed exactly once per frame. The seeds are given at
// construction (a plug-in draws them with drawNoiseSeeds()). Audio thread only.
#pragma once

#include <cstdint>

namespace solvane {

// One step of the 32-bit xorshift generator (13, 17, 5); nonzero stays nonzero.
constexpr std::uint32_t advanceSeed(std::uint32_t seed) {
  seed ^= seed << 13;
  seed ^= seed >> 17;
  seed ^= seed << 5;
  return seed;
}

// A seed in the top range 2^32 - RAND_MAX .. 2^32 - 1, never 0.
std::uint32_t drawNoiseSeed();

// The two seeds an engine starts from, one per channel; neither is 0.
struct NoiseSeeds {
  std::uint32_t left;
  std::uint32_t right;
};

// Two seeds from the process's std::rand(), the left one drawn first.
NoiseSeeds drawNoiseSeeds();

// The dither noise for an output value, given the channel's already advanced seed.
double ditherNoise(double value, std::uint32_t seed);

struct OutputStep {
  explicit OutputStep(NoiseSeeds seeds) : noiseSeedL(seeds.left), noiseSeedR(seeds.right) {}

  void write(double outL, double outR, float& sampleL, float& sampleR);
  void write(double outL, double outR, double& sampleL, double& sampleR);

  std::uint32_t noiseSeedL;
  std::uint32_t noiseSeedR;
};

}  // namespace solvane
