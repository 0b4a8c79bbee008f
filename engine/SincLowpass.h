// A 47-tap unwindowed sinc lowpass on each channel's early reflections, cutoff
// sincFreq radians per tick (0.5..pi/2), centre tap 1.0, delay 24 ticks, output
// scaled by 0.25 * sqrt(sincFreq). prepare() rebuilds the taps once per block;
// process() runs once per tick. Starts with silent histories and sincIndex 0,
// which runs downward. Audio thread only.
#pragma once

#include <array>
#include <cstdint>

#include "engine/Stereo.h"

namespace solvane {

// Tap k (1..47) into taps[k - 1]: 1.0 at the centre, sin(x)/x elsewhere.
void buildSincTaps(double sincFreq, double* taps);

struct SincLowpass {
  static constexpr int tapCount = 47;
  static constexpr int centreTap = 24;  // taps are numbered 1..47
  static constexpr std::int32_t historySize = 32768;

  void prepare(double sincFreq);
  Stereo process(Stereo er);

  // Tap k (1..47) is taps()[k - 1].
  const std::array<double, tapCount>& taps() const { return sincTaps; }

  std::array<double, historySize> sincHistoryL{};
  std::array<double, historySize> sincHistoryR{};
  std::int32_t sincIndex = 0;
  std::array<double, tapCount> sincTaps{};
  double sqrtFreq = 0.0;
};

}  // namespace solvane
