// Diffuses each channel's predelayed tick into early echoes: three stages of
// three delay lines (250 to 1564 ticks), each stage feeding the next through a
// mix that flips the sign of a line's own path. No feedback, no channel
// crossing; steady-state gain 0.375. Starts silent. Called once per tick.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "engine/DelayLine.h"
#include "engine/Lanes.h"
#include "engine/Stereo.h"

namespace solvane {

// The line lengths in ticks, one grid for both channels: the left channel's
// stages are its rows, the right channel's stages its columns, last column first.
inline constexpr std::int32_t kEarlyGrid[3][3] = {{250, 1174, 305}, {1267, 1240, 1387}, {1461, 1448, 1564}};
// Line `line` of stage `stage` (both 0-based) of channel 0 (left) or 1 (right).
constexpr std::int32_t earlyMaxIndex(int channel, int stage, int line) {
  return channel == 0 ? kEarlyGrid[stage][line] : kEarlyGrid[line][2 - stage];
}

namespace early_detail {
template <int Channel, int Stage, std::size_t... J>
DelayStage<earlyMaxIndex(Channel, Stage, J)...> stage(std::index_sequence<J...>);
template <int Channel, int S>
using StageLines = decltype(stage<Channel, S>(std::make_index_sequence<3>{}));
}  // namespace early_detail

using ThreeValues = std::array<double, 3>;

// The network's output: the last stage's sum times this.
inline constexpr double kEarlyOutputScale = 0.125;  // 2^-3

// Each line gets the sum of the other two outputs minus its own.
inline ThreeValues earlyMix(const ThreeValues& o) {
  return {(o[2] + o[1]) - o[0], (o[2] + o[0]) - o[1], (o[1] + o[0]) - o[2]};
}

inline double earlyOutput(const ThreeValues& q) { return ((q[1] + q[0]) + q[2]) * kEarlyOutputScale; }

struct EarlyReflectionNetwork {
  Stereo process(Stereo delayed);

  early_detail::StageLines<0, 0> stage1L;
  early_detail::StageLines<0, 1> stage2L;
  early_detail::StageLines<0, 2> stage3L;
  early_detail::StageLines<1, 0> stage1R;
  early_detail::StageLines<1, 1> stage2R;
  early_detail::StageLines<1, 2> stage3R;
};

static_assert(std::is_same_v<early_detail::StageLines<1, 0>, DelayStage<305, 1387, 1564>>);

namespace lanes {
namespace {

template <int W>
inline void earlyMix(const typename TickLanes<W>::V (&o)[3], typename TickLanes<W>::V (&r)[3]) {
  r[0] = (o[2] + o[1]) - o[0];
  r[1] = (o[2] + o[0]) - o[1];
  r[2] = (o[1] + o[0]) - o[2];
}

template <int W>
inline typename TickLanes<W>::V earlyOutput(const typename TickLanes<W>::V (&q)[3]) {
  return ((q[1] + q[0]) + q[2]) * kEarlyOutputScale;
}

}  // namespace
}  // namespace lanes

}  // namespace solvane
