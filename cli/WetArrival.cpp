#include "cli/WetArrival.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "engine/BlockControls.h"
#include "engine/EarlyReflectionNetwork.h"
#include "engine/FeedbackNetwork.h"
#include "engine/ParameterValues.h"
#include "engine/SincLowpass.h"
#include "plugin/SolvaneInfo.h"

namespace solvane::cli {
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

// The early reflections, the lowpass's taps, the network, and the three
// curve points between a tick and the output.
constexpr std::int32_t kLongestPathTicks =
    longestChain(earlyMaxIndex, 3, 3) + SincLowpass::tapCount + longestChain(networkMaxIndex, 6, 6) + 3;
static_assert(kLongestPathTicks == 4473 + 47 + 3367 + 3);

constexpr int parameterIndex(std::string_view name) {
  for (int i = 0; i < info::kNumParams; ++i)
    if (name == info::kParameters[i].name) return i;
  return -1;
}

}  // namespace

double wetArrivalSeconds(const vst::HostedPlugin& plugin, int sampleRate) {
  const vst::AEffect& effect = *plugin.effect();
  if (effect.uniqueID == info::kUniqueId && effect.numParams == info::kNumParams) {
    ParameterValues values;
    values.derez = plugin.getParameter(parameterIndex("Derez"));
    values.predelay = plugin.getParameter(parameterIndex("Predlay"));
    const BlockControls controls = deriveBlockControls(values, float(sampleRate));
    // A tick every N frames, or N + 1 where the phase sum rounds down.
    const double framesPerTick = std::round(1.0 / controls.derezStep) + 1.0;
    return double(controls.predelayLength + kLongestPathTicks) * framesPerTick / sampleRate;
  }
  const auto reported = plugin.dispatch(vst::effGetTailSize);
  return reported > 1 ? double(reported) / sampleRate : 0.0;
}

}  // namespace solvane::cli
