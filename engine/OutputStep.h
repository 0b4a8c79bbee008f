// The last step of every frame and the owner of the two noise seeds. The 32-bit
// step adds noise scaled to the binary exponent of each sample (about +-0.91 of
// a float step) and rounds to float, saturating at the float range's edge
// (finite input never gives an infinite sample); the 64-bit step stores the doubles as they
// are. Both advance each seed exactly once per frame. The seeds are given at
// construction (a plug-in draws them with drawNoiseSeeds()). Audio thread only.
// ditherNoise is the rule for one sample; lanes::dither the same rule for a
// vector of frames, one frame per lane.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/Lanes.h"

namespace solvane {

// One step of the 32-bit xorshift generator (13, 17, 5); nonzero stays nonzero.
constexpr std::uint32_t advanceSeed(std::uint32_t seed) {
  seed ^= seed << 13;
  seed ^= seed >> 17;
  seed ^= seed << 5;
  return seed;
}

// A seed in the top range 2^32 - RAND_MAX .. 2^32 - 1, never 0.
std::uint32_t drawNoiseSeed();

// The two seeds an engine starts from, one per channel; neither is 0.
struct NoiseSeeds {
  std::uint32_t left;
  std::uint32_t right;
};

// Two seeds from the process's std::rand(), the left one drawn first.
NoiseSeeds drawNoiseSeeds();

// The noise is (seed - kDitherSeedCentre) * kDitherScale * 2^(e + kDitherExponentOffset)
// for a stored value m * 2^e (0.5 <= |m| < 1; e = 0 for zero or non-finite):
// the seed centred on 2^31 - 1, scaled to at most 0.914 * 2^(e - 24), about
// +-0.91 of a float step in the value's binade.
inline constexpr double kDitherSeedCentre = 2147483647.0;  // 2^31 - 1
inline constexpr double kDitherScale = 5.5e-36;
inline constexpr int kDitherExponentOffset = 62;

// The dither noise for an output value, given the channel's already advanced seed.
inline double ditherNoise(double value, std::uint32_t seed) {
  // The exponent of the value as it will be stored: rounding to float can carry
  // it into the next binade. A zero (or non-finite) value counts as exponent 0.
  const float stored = static_cast<float>(value);
  int exponent = 0;
  if (std::isfinite(stored)) std::frexp(static_cast<double>(stored), &exponent);
  return std::ldexp((static_cast<double>(seed) - kDitherSeedCentre) * kDitherScale, exponent + kDitherExponentOffset);
}

// A dithered value as the 32-bit step stores it: beyond the float range it
// saturates at +-FLT_MAX instead of rounding to infinity; NaN stays.
inline float toFloatSample(double value) {
  constexpr double kTop = std::numeric_limits<float>::max();
  return static_cast<float>(value > kTop ? kTop : (value < -kTop ? -kTop : value));
}

struct OutputStep {
  explicit OutputStep(NoiseSeeds seeds) : noiseSeedL(seeds.left), noiseSeedR(seeds.right) {}

  void write(double outL, double outR, float& sampleL, float& sampleR);
  void write(double outL, double outR, double& sampleL, double& sampleR);

  std::uint32_t noiseSeedL;
  std::uint32_t noiseSeedR;
};

namespace lanes {
namespace {

// value + ditherNoise(value, seeds[i]) in lane i. The value rounded to float
// is zero or non-finite (e counts as 0) or a normal double, whose exponent
// field is e + 1022; 2^(e + offset) has the field e + offset + 1023.
template <int W>
inline typename FrameLanes<W>::V dither(typename FrameLanes<W>::V value, const std::uint32_t* seeds) {
  using L = FrameLanes<W>;
  using V = typename L::V;
  using Field = typename L::Field;
  constexpr std::uint64_t kNormalOffset = std::uint64_t{kDitherExponentOffset + 1} << 52;
  constexpr std::uint64_t kZeroPower = std::uint64_t{1023 + kDitherExponentOffset} << 52;
  static_assert(kDitherSeedCentre == 2147483647.0, "seedsMinusHalf centres the seeds on 2^31 - 1");
  const V stored = L::throughFloat(value);
  const Field exponent = (Field)stored & 0x7ff0000000000000u;
  const Field normal = exponent + kNormalOffset, special = Field{} + kZeroPower;
#if defined(__AVX__)
  if constexpr (W == 4) {
    const V power = (V)_mm256_blendv_pd((__m256d)normal, (__m256d)special, (__m256d)L::zeroOrNotFinite(stored));
    return value + (L::seedsMinusHalf(seeds) * kDitherScale) * power;
  }
#endif
#if defined(__SSE2__) && !defined(__AVX__)
  if constexpr (W == 2) {
    // Zero or not finite: the exponent field 0 or 0x7ff, which one more (in
    // the upper 32 bits) carries below 2 as a signed field. The compare sets
    // only the upper halves, where alone the two powers differ.
    const __m128i e = (__m128i)exponent;
    const __m128i field = _mm_add_epi32(e, _mm_set_epi32(1 << 20, 0, 1 << 20, 0));
    const __m128i zeroOrNotFinite = _mm_cmpgt_epi32(_mm_set_epi32(2 << 20, 0, 2 << 20, 0), field);
    const V power = L::select((typename L::Bits)zeroOrNotFinite, (V)special, (V)normal);
    return value + (L::seedsMinusHalf(seeds) * kDitherScale) * power;
  }
#endif
  const V power = L::select(L::zeroOrNotFinite(stored), (V)special, (V)normal);
  return value + (L::seedsMinusHalf(seeds) * kDitherScale) * power;
}

}  // namespace
}  // namespace lanes
}  // namespace solvane
