#include "engine/Timing.h"

#include <algorithm>
#include <cmath>

#include "engine/BlockControls.h"
#include "engine/EarlyReflectionNetwork.h"
#include "engine/FeedbackNetwork.h"
#include "engine/ParameterValues.h"
#include "engine/SincLowpass.h"

namespace solvane {
namespace {

// The longest chain of lines through `stages` stages of `lines` lines, in
// either channel, from a grid's lengths by channel, stage and line.
template <typename MaxIndex>
constexpr std::int32_t longestChain(MaxIndex maxIndex, int stages, int lines) {
  std::int32_t longest = 0;
  for (int channel = 0; channel < 2; ++channel) {
    std::int32_t chain = 0;
    for (int s = 0; s < stages; ++s) {
      std::int32_t line = 0;
      for (int j = 0; j < lines; ++j) line = std::max(line, maxIndex(channel, s, j));
      chain += line;
    }
    longest = std::max(longest, chain);
  }
  return longest;
}

constexpr std::int32_t kCurvePoints = 3;
constexpr std::int32_t kLongestPath =
    longestChain(earlyMaxIndex, 3, 3) + SincLowpass::kTapCount + longestChain(networkMaxIndex, 6, 6) + kCurvePoints;

}  // namespace

std::int32_t longestPathTicks() { return kLongestPath; }

double wetArrivalFrames(float derez, float predelay, float sampleRate) {
  ParameterValues values;
  values.derez = derez;
  values.predelay = predelay;
  const BlockControls controls = deriveBlockControls(values, sampleRate);
  // A tick every N frames, or N + 1 where the phase sum rounds down.
  const double framesPerTick = std::round(1.0 / controls.derezStep) + 1.0;
  return double(controls.predelayLength + kLongestPath) * framesPerTick;
}

}  // namespace solvane
