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
#include <utility>

#include "engine/DelayLine.h"
#include "engine/Stereo.h"

namespace solvane {

// Left stage s is row s; right stage s is column 7 - s, read top to bottom.
inline constexpr std::int32_t networkMaxIndex[6][6] = {
    {2, 3, 536, 190, 504, 609},   {8, 574, 558, 516, 12, 13},   {488, 560, 416, 585, 18, 19},
    {495, 21, 30, 578, 104, 487}, {157, 27, 280, 360, 452, 31}, {537, 291, 34, 483, 28, 542},
};

namespace network_detail {
template <std::size_t Row, std::size_t... J>
DelayStage<networkMaxIndex[Row][J]...> rowStage(std::index_sequence<J...>);
template <std::size_t Column, std::size_t... J>
DelayStage<networkMaxIndex[J][Column]...> columnStage(std::index_sequence<J...>);

template <std::size_t S>
using LeftStage = decltype(rowStage<S>(std::make_index_sequence<6>{}));
template <std::size_t S>
using RightStage = decltype(columnStage<5 - S>(std::make_index_sequence<6>{}));

template <std::size_t... S>
std::tuple<LeftStage<S>...> leftStages(std::index_sequence<S...>);
template <std::size_t... S>
std::tuple<RightStage<S>...> rightStages(std::index_sequence<S...>);
}  // namespace network_detail

using SixValues = std::array<double, 6>;

// Result j = 2 x_j minus the sum of the other five, summed in increasing order.
SixValues stageMix(const SixValues& x);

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

}  // namespace solvane
