// Delays the tick's left and right sums alike by predelayLength ticks (0..15000).
// The length may change between blocks: the shared index keeps its place and
// wraps at the new bound, so nothing is cleared or cross-faded. Starts silent
// with index 1. Called once per tick, first stage, on the audio thread.
#pragma once

#include <array>
#include <cstdint>

#include "engine/Stereo.h"

namespace solvane {

struct PredelayLine {
  static constexpr std::int32_t maxLength = 15000;

  Stereo process(Stereo input, std::int32_t predelayLength);
  // `ticks` ticks at once, each as process() would do it.
  void processBatch(const double* inL, const double* inR, double* outL, double* outR, int ticks,
                    std::int32_t predelayLength);

  std::array<double, maxLength + 1> predelayL{};
  std::array<double, maxLength + 1> predelayR{};
  std::int32_t predelayIndex = 1;
};

}  // namespace solvane
