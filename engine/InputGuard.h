// The input guard of every frame: a near-zero (or non-finite) input sample is
// replaced by the channel's seed noise, so the reverb never runs on denormals
// and never takes in a NaN or infinity. The seed is the one at the frame's start.
// guardInput is the rule for one sample; lanes::guard the same rule for a
// vector of frames, one frame per lane.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/Lanes.h"

namespace solvane {

// Inputs smaller than this in magnitude count as silence (far below any
// recorded signal, far above the denormals).
inline constexpr double kGuardFloor = 1.18e-23;
// Seed noise = seed * this: below 5.07e-8 for any 32-bit seed.
inline constexpr double kGuardNoiseScale = 1.18e-17;

inline double guardInput(double sample, std::uint32_t seed) {
  const double magnitude = std::fabs(sample);
  if (!(magnitude >= kGuardFloor && magnitude <= std::numeric_limits<double>::max()))
    return static_cast<double>(seed) * kGuardNoiseScale;
  return sample;
}

namespace lanes {
namespace {

// guardInput for W frames; seeds[i] is lane i's seed. Where 64-bit compares
// are at hand, the two bounds are one: the magnitude's bits (ordered as the
// magnitudes are, NaN above infinity) less the lower bound's, offset to start
// at the lowest signed value.
template <int W>
inline typename FrameLanes<W>::V guard(typename FrameLanes<W>::V x, const std::uint32_t* seeds) {
  using L = FrameLanes<W>;
  using V = typename L::V;
  using Bits = typename L::Bits;
  const Bits magnitude = (Bits)x & std::numeric_limits<std::int64_t>::max();
#if defined(__AVX2__)
  if constexpr (W >= 4) {
    using Field = typename L::Field;
    constexpr std::uint64_t kLow = std::bit_cast<std::uint64_t>(kGuardFloor);
    constexpr std::uint64_t kHigh = std::bit_cast<std::uint64_t>(std::numeric_limits<double>::max());
    const Bits offset = (Bits)((Field)magnitude + (std::uint64_t{1} << 63) - kLow);
    const Bits keep = (std::int64_t)((std::uint64_t{1} << 63) + (kHigh - kLow) + 1) > offset;
    if (L::allSet(keep)) return x;  // the usual case in audio: no noise to make
    return keep ? x : L::seedsToDouble(seeds) * kGuardNoiseScale;
  }
#endif
#if defined(__SSE2__)
  if constexpr (W == 2) {
    // The compares' masks as they come, with no detour through 64-bit
    // integers. "Not below the floor" is true for NaN too, which the upper
    // bound then refuses; both compares keep the magnitude as their target.
    const __m128d m = (__m128d)magnitude;
    const __m128d keep = _mm_and_pd(_mm_cmpnlt_pd(m, _mm_set1_pd(kGuardFloor)),
                                    _mm_cmple_pd(m, _mm_set1_pd(std::numeric_limits<double>::max())));
    if (_mm_movemask_pd(keep) == 0x3) return x;
    return (V)_mm_or_pd(_mm_and_pd(keep, (__m128d)x),
                        _mm_andnot_pd(keep, (__m128d)(L::seedsToDouble(seeds) * kGuardNoiseScale)));
  }
#endif
  const Bits keep = ((V)magnitude >= kGuardFloor) & ((V)magnitude <= std::numeric_limits<double>::max());
  if (L::allSet(keep)) return x;
  return keep ? x : L::seedsToDouble(seeds) * kGuardNoiseScale;
}

}  // namespace
}  // namespace lanes
}  // namespace solvane
