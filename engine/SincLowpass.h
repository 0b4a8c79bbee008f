// A 47-tap unwindowed sinc lowpass on each channel's early reflections, cutoff
// sincFreq radians per tick (0.5..pi/2), centre tap 1.0, delay 24 ticks, output
// scaled by 0.25 * sqrt(sincFreq). prepare() rebuilds the taps once per block;
// process() runs once per tick. Starts with silent histories and sincIndex 0,
// which runs downward. Audio thread only.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "engine/Lanes.h"
#include "engine/Stereo.h"

namespace solvane {

// Tap k (1..47) into taps[k - 1]: 1.0 at the centre, sin(x)/x elsewhere.
void buildSincTaps(double sincFreq, double* taps);

// The sum of the taps' products is scaled by this and sqrt(sincFreq).
inline constexpr double kSincOutputScale = 0.25;

struct SincLowpass {
  static constexpr int kTapCount = 47;
  static constexpr int kCentreTap = 24;  // taps are numbered 1..47
  static constexpr std::int32_t kHistorySize = 32768;

  void prepare(double sincFreq);
  Stereo process(Stereo er);

  // Tap k (1..47) is taps()[k - 1].
  const std::array<double, kTapCount>& taps() const { return sincTaps; }

  std::array<double, kHistorySize> sincHistoryL{};
  std::array<double, kHistorySize> sincHistoryR{};
  std::int32_t sincIndex = 0;
  std::array<double, kTapCount> sincTaps{};
  double sqrtFreq = 0.0;
};

namespace lanes {
namespace {

// filtered(t) = (sum over k = 1..47 of history(t - k) * tap k, from 0.0) * 0.25 * sqrt(f),
// for `Group` vectors of ticks from t on; `s` holds the taps reversed
// (reversedTaps, and pairedTaps with each twice) and sqrtFreq.
template <int W, int Group, typename Taps>
void sincGroup(const Taps& s, const double* now, double* filtered, int t) {
  using L = TickLanes<W>;
  using V = typename L::V;
  V acc[Group] = {};
  // k = SincLowpass::kTapCount - j: the history and the taps indexed alike.
  const double* oldest = now + t - SincLowpass::kTapCount;
  const double* taps = s.reversedTaps.data();
#pragma GCC unroll 24
  for (long j = SincLowpass::kTapCount - 1; j >= 0; --j) {
    if constexpr (W == 2) {
      const V& tap = *reinterpret_cast<const V*>(s.pairedTaps.data() + 2 * j);  // aligned, no broadcast
      for (int g = 0; g < Group; ++g) acc[g] = acc[g] + L::times(L::load(oldest + j + g * W), tap);
    } else {
      const V tap = L::broadcast(taps[j]);
      for (int g = 0; g < Group; ++g) acc[g] = acc[g] + L::load(oldest + j + g * W) * tap;
    }
  }
  const V scale = L::broadcast(s.sqrtFreq);
  for (int g = 0; g < Group; ++g) L::store(filtered + t + g * W, (acc[g] * kSincOutputScale) * scale);
}

// Both channels' `Group` vectors from tick 0 on, as sincGroup gives them,
// each tap loaded once for both.
template <int W, int Group, typename Taps>
void sincPair(const Taps& s, const double* nowL, const double* nowR, double* filteredL, double* filteredR) {
  using L = TickLanes<W>;
  using V = typename L::V;
  V accL[Group] = {}, accR[Group] = {};
  const double* oldestL = nowL - SincLowpass::kTapCount;
  const double* oldestR = nowR - SincLowpass::kTapCount;
  const double* taps = s.reversedTaps.data();
#pragma GCC unroll 8
  for (long j = SincLowpass::kTapCount - 1; j >= 0; --j) {
    if constexpr (W == 2) {
      const V& tap = *reinterpret_cast<const V*>(s.pairedTaps.data() + 2 * j);
      for (int g = 0; g < Group; ++g) {
        accL[g] = accL[g] + L::times(L::load(oldestL + j + g * W), tap);
        accR[g] = accR[g] + L::times(L::load(oldestR + j + g * W), tap);
      }
    } else {
      const V tap = L::broadcast(taps[j]);
      for (int g = 0; g < Group; ++g) {
        accL[g] = accL[g] + L::load(oldestL + j + g * W) * tap;
        accR[g] = accR[g] + L::load(oldestR + j + g * W) * tap;
      }
    }
  }
  const V scale = L::broadcast(s.sqrtFreq);
  for (int g = 0; g < Group; ++g) {
    L::store(filteredL + g * W, (accL[g] * kSincOutputScale) * scale);
    L::store(filteredR + g * W, (accR[g] * kSincOutputScale) * scale);
  }
}

// Accumulators that fit the registers beside a tap and a product (with
// eight registers, the two-lane product reads its paired tap from memory).
template <int W>
constexpr int sincAccumulators() {
  if constexpr (kVectorRegisters == 8) return W == 2 ? 7 : 6;
  return W == 2 ? 8 : 12;
}

// The batch's vectors in groups as even as the widest group allows.
template <int W, typename Taps>
void sinc(const Taps& s, const double* history, double* filtered, int padded) {
  const double* now = history + SincLowpass::kTapCount;
  constexpr int kWide = sincAccumulators<W>();
  int vectors = padded / W;
  int t = 0;
  for (int groups = (vectors + kWide - 1) / kWide; groups > 0; --groups) {
    const int size = vectors / groups;
    [&]<int... G>(std::integer_sequence<int, G...>) {
      (void)((size == G + 1 && (sincGroup<W, G + 1>(s, now, filtered, t), true)) || ...);
    }
    (std::make_integer_sequence<int, kWide>{});
    t += size * W;
    vectors -= size;
  }
}

// Both channels' batches: one group for both where both fit the registers
// at once, else each channel's in groups of its own.
template <int W, typename Taps>
[[gnu::always_inline]] inline void sinc(const Taps& s, const double* historyL, const double* historyR,
                                        double* filteredL, double* filteredR, int padded) {
  constexpr int kWide = sincAccumulators<W>() / 2;
  const int vectors = padded / W;
  if (vectors > kWide) {
    sinc<W>(s, historyL, filteredL, padded);
    sinc<W>(s, historyR, filteredR, padded);
    return;
  }
  // A switch rather than a chain of tests, which the compiler would take
  // for ever less likely (and build its later cases for size).
  const auto pair = [&]<int G>() {
    if constexpr (G <= kWide)
      sincPair<W, G>(s, historyL + SincLowpass::kTapCount, historyR + SincLowpass::kTapCount, filteredL, filteredR);
  };
  static_assert(kWide <= 6, "a case for every group size");
  switch (vectors) {
    case 1: return pair.template operator()<1>();
    case 2: return pair.template operator()<2>();
    case 3: return pair.template operator()<3>();
    case 4: return pair.template operator()<4>();
    case 5: return pair.template operator()<5>();
    case 6: return pair.template operator()<6>();
    default: return;
  }
}

}  // namespace
}  // namespace lanes
}  // namespace solvane
