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
  static constexpr std::int32_t kMaxLength = 15000;

  Stereo process(Stereo input, std::int32_t predelayLength);
  // `ticks` ticks at once, each as process() would do it.
  void processBatch(const double* inL, const double* inR, double* outL, double* outR, int ticks,
                    std::int32_t predelayLength);
  // Whether a batch at this length gives its inputs back unchanged (no delay
  // and the index at slot 0); passThrough then keeps what processBatch would.
  bool passesThrough(std::int32_t predelayLength) const { return predelayLength == 0 && predelayIndex == 0; }
  void passThrough(const double* inL, const double* inR, int ticks) {
    predelayL[0] = inL[ticks - 1];
    predelayR[0] = inR[ticks - 1];
  }

  std::array<double, kMaxLength + 1> predelayL{};
  std::array<double, kMaxLength + 1> predelayR{};
  std::int32_t predelayIndex = 1;
};

}  // namespace solvane
