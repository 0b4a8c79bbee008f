// The output curve: between ticks the output follows a three-point curve
// through the latest tick results, each the network's output plus the early
// reflections times earlyLevel, evaluated at the decimation phase, scaled and
// mixed with the dry input. curvePoint, curveValue and mixFrame are the rule for
// one frame; lanes::curvePoint and lanes::CurveLanes the same rule for a vector
// of ticks or frames, one per lane.
#pragma once

#include <cstdint>
#include <utility>

#include "engine/Lanes.h"

namespace solvane {

// The wet path's fixed gain on the curve, before "Dry/Wet".
inline constexpr double kCurveGain = 0.125;  // 2^-3

// A tick's curve point: the network's output plus the early reflections.
inline double curvePoint(double network, double early, double earlyLevel) { return network + early * earlyLevel; }

// The curve at phase p through points c (oldest), b, a (newest):
// Bezier(c, b, a) at p, plus b, in the grouping the output is fixed to.
inline double curveValue(double c, double b, double a, double p) {
  const double q = 1.0 - p;
  return (c * q + b * p) * q + b + (b * q + a * p) * p;
}

// The frame's output before the output step.
inline double mixFrame(double curve, double dry, double wet, double dryGain) {
  return curve * kCurveGain * wet + dry * dryGain;
}

// A chunk's frames as the vector curve reads them.
struct FrameCurve {
  const double* phase;        // per frame, after the frame (0 on a tick)
  const std::int32_t* index;  // per frame: the ticks so far in the chunk
  const double* points;       // curveC, curveB, curveA, then each tick's point, then kFramePadding readable slots
  double wet, dryGain;
  // Where the kernels find the tick counts without the index: 0 or 1 where
  // the chunk ticks at that frame and on every second frame after it
  // (index[f] is then (f + 2 - tickLayout) / 2); 2, 3 or 4 where it ticks at
  // frame First = tickLayout - 2 and on every third frame after it (index[f]
  // is then (f + 3 - First) / 3); else -1.
  int tickLayout;
};

namespace lanes {
namespace {

template <int W>
inline typename TickLanes<W>::V curvePoint(typename TickLanes<W>::V network, typename TickLanes<W>::V early,
                                           double earlyLevel) {
  return network + early * earlyLevel;
}

template <int W>
struct CurveLanes {
  using L = FrameLanes<W>;
  using V = typename L::V;

  // The curve points of each frame: c = points[index], b and a the next two.
  static void curvePoints(const double* points, const std::int32_t* index, V& c, V& b, V& a) {
#if defined(__SSE2__)
    if constexpr (W == 2) {
      const __m128d first = _mm_loadu_pd(points + index[0]), second = _mm_loadu_pd(points + index[1]);
      c = (V)_mm_unpacklo_pd(first, second);
      b = (V)_mm_unpackhi_pd(first, second);
      a = (V)_mm_loadh_pd(_mm_load_sd(points + index[0] + 2), points + index[1] + 2);
      return;
    }
#endif
    // A tick is at least two frames long, so the lanes' indexes lie within
    // W / 2 + 1 of the first: each point is a lane of a W-wide window from
    // there, picked by a permute instead of a gather.
#if defined(__AVX512F__)
    if constexpr (W == 8) {
      const int first = index[0];
      const __m512i lane = _mm512_cvtepu32_epi64(
          _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(index)), _mm256_set1_epi32(first)));
      c = (V)_mm512_permutexvar_pd(lane, _mm512_loadu_pd(points + first));
      b = (V)_mm512_permutexvar_pd(lane, _mm512_loadu_pd(points + first + 1));
      a = (V)_mm512_permutexvar_pd(lane, _mm512_loadu_pd(points + first + 2));
      return;
    }
#endif
#if defined(__AVX2__)
    if constexpr (W == 4) {
      const int first = index[0];
      const __m128i offset =
          _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(index)), _mm_set1_epi32(first));
      // Each double lane names its two 32-bit halves: 2 * offset and 2 * offset + 1.
      const __m256i low = _mm256_slli_epi64(_mm256_cvtepu32_epi64(offset), 1);
      const __m256i lane = _mm256_or_si256(low, _mm256_slli_epi64(_mm256_or_si256(low, _mm256_set1_epi64x(1)), 32));
      const auto pick = [&](const double* window) {
        return (V)_mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(_mm256_loadu_pd(window)), lane));
      };
      c = pick(points + first);
      b = pick(points + first + 1);
      a = pick(points + first + 2);
      return;
    }
#endif
    c = L::gather(points, index);
    b = L::gather(points + 1, index);
    a = L::gather(points + 2, index);
  }

  // The points of a chunk that ticks on every second frame from frame
  // First (0 or 1): frame f has had (f + 2 - First) / 2 ticks, so with f a
  // multiple of W, lane i's point is lane i / 2 or (i + 1) / 2 of the window
  // from lane 0's: plain loads instead of an index per frame.
  template <int First, std::size_t... I>
  static V pairedWindow(const double* window, std::index_sequence<I...>) {
#if defined(__AVX__)
    if constexpr (W == 4) {
      if constexpr (First == 0)
        return (V)_mm256_permute_pd(_mm256_broadcast_pd(reinterpret_cast<const __m128d*>(window)), 0b1100);
      else return (V)_mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(window)), _mm_loadu_pd(window + 1), 1);
    }
#endif
    const V w = L::load(window);
    return __builtin_shufflevector(w, w, ((I + First) / 2)...);
  }
  template <int First>
  static void pairedPoints(const double* window, V& c, V& b, V& a) {
    const auto lanes = std::make_index_sequence<W>{};
    c = pairedWindow<First>(window, lanes);
    b = pairedWindow<First>(window + 1, lanes);
    a = pairedWindow<First>(window + 2, lanes);
  }

  // The points of a chunk that ticks on every third frame from frame First
  // (0, 1 or 2): frame f has had (f + 3 - First) / 3 ticks, so with f =
  // 3Wm + Wr (vector R of a group of three), lane i's point is lane
  // (Wr + i + 3 - First) / 3 of the window from points + Wm: fixed lanes for
  // each of the three vectors, plain loads instead of an index per frame.
  template <int First, int R, std::size_t... I>
  static V thirdsWindow(const double* group, std::index_sequence<I...>) {
    constexpr int kLane0 = (W * R + 3 - First) / 3;
    const V w = L::load(group + kLane0);
    return __builtin_shufflevector(w, w, ((W * R + static_cast<int>(I) + 3 - First) / 3 - kLane0)...);
  }
  template <int First, int R>
  static void thirdsPoints(const double* group, V& c, V& b, V& a) {
    const auto lanes = std::make_index_sequence<W>{};
    c = thirdsWindow<First, R>(group, lanes);
    b = thirdsWindow<First, R>(group + 1, lanes);
    a = thirdsWindow<First, R>(group + 2, lanes);
  }

  // Period 0: the frames' tick counts come from the index. Period 2:
  // `window` is points + (f + 2 - First) / 2. Period 3: `window` is
  // points + Wm for frame f = 3Wm + WR.
  template <int Period, int First, int R = 0>
  static V curveMix(const FrameCurve& k, const double* dry, int f, const double* window) {
    const V p = L::load(k.phase + f);
    const V q = 1.0 - p;
    V c, b, a;
    if constexpr (Period == 0) curvePoints(k.points, k.index + f, c, b, a);
    else if constexpr (Period == 2) pairedPoints<First>(window, c, b, a);
    else thirdsPoints<First, R>(window, c, b, a);
    const V curve = (c * q + b * p) * q + b + (b * q + a * p) * p;
    return curve * kCurveGain * k.wet + L::load(dry + f) * k.dryGain;
  }
};

// Runs body.template operator()<Period, First>() with the chunk's tick
// layout: period 2 or 3 from frame First, or 0 (the index). Thirds: whether
// the layout is one of period 3 (tickLayout 2 to 4), each kind instantiated
// apart so that the compiler fits each loop by itself.
template <bool Thirds, typename Body>
void withTickLayout(const FrameCurve& k, Body&& body) {
  if constexpr (Thirds) {
    if (k.tickLayout == 2) body.template operator()<3, 0>();
    else if (k.tickLayout == 3) body.template operator()<3, 1>();
    else body.template operator()<3, 2>();
  } else {
    if (k.tickLayout == 0) body.template operator()<2, 0>();
    else if (k.tickLayout == 1) body.template operator()<2, 1>();
    else body.template operator()<0, 0>();
  }
}

}  // namespace
}  // namespace lanes
}  // namespace solvane
