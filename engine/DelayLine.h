// A fixed circular delay of doubles, counted in ticks: the value returned by
// step() at tick t is the one stored at tick t - MaxIndex. Starts silent with
// index 1, so the first MaxIndex steps return 0.0. Stepped once per tick on the
// audio thread; header only, since every line has its own compile-time length.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>

namespace solvane {

template <std::int32_t MaxIndex>
struct DelayLine {
  static_assert(MaxIndex >= 1);
  static constexpr std::int32_t maxIndex = MaxIndex;

  double step(double input) {
    slots[index] = input;
    ++index;
    if (index < 0 || index > maxIndex) index = 0;
    return slots[index];
  }

  std::array<double, MaxIndex + 1> slots{};
  std::int32_t index = 1;
};

// A stage of delay lines stepped together: line j takes input j and gives output j.
template <std::int32_t... MaxIndex>
struct DelayStage {
  static constexpr std::size_t kSize = sizeof...(MaxIndex);
  using Values = std::array<double, kSize>;

  Values step(const Values& input) {
    Values output{};
    std::apply(
        [&](auto&... line) {
          std::size_t j = 0;
          ((output[j] = line.step(input[j]), ++j), ...);
        },
        lines);
    return output;
  }

  std::tuple<DelayLine<MaxIndex>...> lines;
};

}  // namespace solvane
