// The reverb tail: per channel six stages of six delay lines (2 to 609 ticks),
// joined by stageMix (3I - J, which scales the norm by exactly 3). The mixed
// outputs of each channel's last stage feed the other channel's first stage on
// the next tick, times regenGain (at most 0.0013, so the loop gain stays below
// 1); one feedback value per channel is smoothed by a one-pole lowpass. Output:
// the sum of the last stage's outputs times 2^-9. Starts silent, every index 1.
// Called once per tick on the audio thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "engine/DelayLine.h"
#include "engine/Lanes.h"
#include "engine/Stereo.h"

namespace solvane {

// The line lengths in ticks, one grid for both channels: left stage s is row
// s, right stage s is column 7 - s (1-based), read top to bottom.
inline constexpr std::int32_t kNetworkGrid[6][6] = {
    {2, 3, 536, 190, 504, 609},   {8, 574, 558, 516, 12, 13},   {488, 560, 416, 585, 18, 19},
    {495, 21, 30, 578, 104, 487}, {157, 27, 280, 360, 452, 31}, {537, 291, 34, 483, 28, 542},
};
// Line `line` of stage `stage` (both 0-based) of channel 0 (left) or 1 (right).
constexpr std::int32_t networkMaxIndex(int channel, int stage, int line) {
  return channel == 0 ? kNetworkGrid[stage][line] : kNetworkGrid[line][5 - stage];
}

namespace network_detail {
template <int Channel, int Stage, std::size_t... J>
DelayStage<networkMaxIndex(Channel, Stage, J)...> stage(std::index_sequence<J...>);

template <std::size_t S>
using LeftStage = decltype(stage<0, S>(std::make_index_sequence<6>{}));
template <std::size_t S>
using RightStage = decltype(stage<1, S>(std::make_index_sequence<6>{}));

template <std::size_t... S>
std::tuple<LeftStage<S>...> leftStages(std::index_sequence<S...>);
template <std::size_t... S>
std::tuple<RightStage<S>...> rightStages(std::index_sequence<S...>);
}  // namespace network_detail

using SixValues = std::array<double, 6>;

// The network's output: the last stage's sum times this.
inline constexpr double kNetworkOutputScale = 0.001953125;  // 2^-9
// The smoothing y = (3x + y_previous) * this: a one-pole lowpass of gain 1.
inline constexpr double kSmoothingScale = 0.25;

// Result j = 2 x_j minus the sum of the other five, summed in increasing order.
inline SixValues stageMix(const SixValues& x) {
  SixValues result{};
  for (std::size_t j = 0; j < 6; ++j) {
    double others = 0.0;
    bool first = true;
    for (std::size_t k = 0; k < 6; ++k) {
      if (k == j) continue;
      others = first ? x[k] : others + x[k];
      first = false;
    }
    result[j] = (x[j] + x[j]) - others;
  }
  return result;
}

// One-pole lowpass y = 0.75 x + 0.25 y_previous on the value that enters line 6.
inline void smoothFeedback(double& value, double& memory) {
  value = (((value + value) + value) + memory) * kSmoothingScale;
  memory = value;
}

// Line j takes feedback value j + 1, the last line takes value 1.
inline SixValues firstStageInput(const SixValues& feedback, double regenGain, double filtered) {
  SixValues in{};
  for (std::size_t j = 0; j < 6; ++j) in[j] = (feedback[(j + 1) % 6] * regenGain) + filtered;
  return in;
}

inline double outputSum(const SixValues& o) {
  return (((((o[0] + o[1]) + o[2]) + o[3]) + o[4]) + o[5]) * kNetworkOutputScale;
}

struct FeedbackNetwork {
  // Stage s (0-based) of each channel is std::get<s>.
  using LeftStages = decltype(network_detail::leftStages(std::make_index_sequence<6>{}));
  using RightStages = decltype(network_detail::rightStages(std::make_index_sequence<6>{}));

  Stereo process(Stereo filtered, double regenGain);

  LeftStages linesL;
  RightStages linesR;
  SixValues feedbackL{};  // enters the left first stage; made from the right last stage
  SixValues feedbackR{};  // enters the right first stage; made from the left last stage
  double feedbackSmoothL = 0.0;
  double feedbackSmoothR = 0.0;
};

namespace lanes {
namespace {

// Result j = (x_j + x_j) - (the other five summed in increasing order); the
// partial sums x1 + x2 + ... are shared where the grouping is the same. Each
// result goes to put(j, result) as soon as it is made, the last one first, so
// that it need not wait in a register for the others.
template <int W, typename Put>
[[gnu::always_inline]] inline void stageMixEach(const typename TickLanes<W>::V (&x)[6], Put&& put) {
  using V = typename TickLanes<W>::V;
  using L = TickLanes<W>;
  if constexpr (W == 2 && kVectorRegisters == 8) {
    // In eight registers: results 0 and 1 first, from sums of their own, so
    // that x0 and x1 are done with before the shared sums need registers.
    put(std::integral_constant<int, 0>{}, L::twice(x[0]) - ((((x[1] + x[2]) + x[3]) + x[4]) + x[5]));
    put(std::integral_constant<int, 1>{}, L::twice(x[1]) - ((((x[0] + x[2]) + x[3]) + x[4]) + x[5]));
    const V p2 = x[0] + x[1];
    const V p3 = p2 + x[2];
    put(std::integral_constant<int, 2>{}, L::twice(x[2]) - (((p2 + x[3]) + x[4]) + x[5]));
    const V p4 = p3 + x[3];
    put(std::integral_constant<int, 3>{}, L::twice(x[3]) - ((p3 + x[4]) + x[5]));
    put(std::integral_constant<int, 5>{}, L::twice(x[5]) - (p4 + x[4]));
    put(std::integral_constant<int, 4>{}, L::twice(x[4]) - (p4 + x[5]));
    return;
  }
  const V p2 = x[0] + x[1];
  const V p3 = p2 + x[2];
  const V p4 = p3 + x[3];
  put(std::integral_constant<int, 5>{}, L::twice(x[5]) - (p4 + x[4]));
  put(std::integral_constant<int, 4>{}, L::twice(x[4]) - (p4 + x[5]));
  put(std::integral_constant<int, 3>{}, L::twice(x[3]) - ((p3 + x[4]) + x[5]));
  put(std::integral_constant<int, 2>{}, L::twice(x[2]) - (((p2 + x[3]) + x[4]) + x[5]));
  put(std::integral_constant<int, 1>{}, L::twice(x[1]) - ((((x[0] + x[2]) + x[3]) + x[4]) + x[5]));
  put(std::integral_constant<int, 0>{}, L::twice(x[0]) - ((((x[1] + x[2]) + x[3]) + x[4]) + x[5]));
}

template <int W>
[[gnu::always_inline]] inline void stageMix(const typename TickLanes<W>::V (&x)[6], typename TickLanes<W>::V (&r)[6]) {
  stageMixEach<W>(x, [&](auto j, typename TickLanes<W>::V v) { r[j] = v; });
}

// First-stage inputs: line j takes feedback value j + 1 (the last line value
// 1, the smoothed one) of the tick before, times regenGain, plus the filtered tick.
template <int W, typename Feedback>
inline void firstStageInput(const Feedback& feedback, const double* filtered, double regenGain, int t,
                            typename TickLanes<W>::V (&in)[6]) {
  using L = TickLanes<W>;
  const typename L::V f = L::load(filtered + t);
  for (int j = 0; j < 6; ++j) in[j] = (L::load(feedback[(j + 1) % 6].data() + t) * regenGain) + f;
}

// The mixed last-stage outputs become the other channel's feedback for the
// next tick; value 1 is stored as (x + x) + x for the smoothing that follows.
template <int W, typename Feedback>
inline void storeFeedback(const typename TickLanes<W>::V (&last)[6], Feedback& feedback, double* tripled, int t) {
  using L = TickLanes<W>;
  typename L::V f[6];
  stageMix<W>(last, f);
  for (int j = 1; j < 6; ++j) L::store(feedback[j].data() + t + 1, f[j]);
  L::store(tripled + t + 1, L::twice(f[0]) + f[0]);
}

template <int W>
inline typename TickLanes<W>::V outputSum(const typename TickLanes<W>::V (&o)[6]) {
  return (((((o[0] + o[1]) + o[2]) + o[3]) + o[4]) + o[5]) * kNetworkOutputScale;
}

// The smoothed value 1, y = (3x + y_previous) * 0.25 one tick after another,
// for the ticks from t to t + W - 1 (slots t + 1 to t + W). The stage loops
// run it one vector ahead of the stages that read the slots, so that the
// recurrence overlaps their work and its stores are done before the load.
template <int W>
void smoothFeedback(double* value1, const double* tripled, double& y, int t) {
  for (int i = 1; i <= W; ++i) {
    y = (tripled[t + i] + y) * kSmoothingScale;
    value1[t + i] = y;
  }
}

}  // namespace
}  // namespace lanes
}  // namespace solvane
