// The frame loop's two passes with the left and right channel in the two lanes
// of an SSE2 register: the same operations per channel as the scalar passes.
// Used on x86 (SSE2 is the baseline of x86-64 and of our 32-bit builds).
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "engine/DecimationState.h"

namespace solvane::frames {

struct FrameScratch {
  double* dry;             // guarded input, left and right per frame
  std::uint32_t* seeds;    // advanced seeds, left and right per frame
  double* phase;           // phase after the frame, 0 on a tick
  double* tickSumL;
  double* tickSumR;
};

// Unsigned 32-bit lanes 0 and 1 to doubles, exactly.
inline __m128d seedsToDouble(__m128i seeds) {
  const __m128i signFlipped = _mm_xor_si128(seeds, _mm_set1_epi32(static_cast<int>(0x80000000u)));
  return _mm_add_pd(_mm_cvtepi32_pd(signFlipped), _mm_set1_pd(2147483648.0));
}

inline __m128d loadPair(const float* l, const float* r) {
  return _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(l), _mm_load_ss(r)));
}
inline __m128d loadPair(const double* l, const double* r) { return _mm_loadh_pd(_mm_load_sd(l), r); }

// Guards, accumulates and finds the ticks of up to `frames` frames, stopping
// after the tick that fills `maxTicks`. Returns the frames done.
template <typename Sample>
int decimate(DecimationState& d, std::uint32_t& seedL, std::uint32_t& seedR, const Sample* inL, const Sample* inR,
             int frames, double derezStep, int maxTicks, const FrameScratch& out, int& ticks) {
  const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
  const __m128d smallest = _mm_set1_pd(1.18e-23), largest = _mm_set1_pd(1.7976931348623157e308);
  const __m128d guardScale = _mm_set1_pd(1.18e-17), step = _mm_set1_pd(derezStep);
  __m128i seed = _mm_set_epi32(0, 0, static_cast<int>(seedR), static_cast<int>(seedL));
  __m128d last = _mm_loadu_pd(d.lastInput), sum = _mm_loadu_pd(d.tickSum);
  double phase = d.phase;
  int n = 0, f = 0;
  while (f < frames) {
    const __m128d x = loadPair(inL + f, inR + f);
    const __m128d magnitude = _mm_and_pd(x, absMask);
    const __m128d keep = _mm_and_pd(_mm_cmpge_pd(magnitude, smallest), _mm_cmple_pd(magnitude, largest));
    const __m128d noise = _mm_mul_pd(seedsToDouble(seed), guardScale);
    const __m128d dry = _mm_or_pd(_mm_and_pd(keep, x), _mm_andnot_pd(keep, noise));
    _mm_storeu_pd(out.dry + 2 * f, dry);
    seed = _mm_xor_si128(seed, _mm_slli_epi32(seed, 13));
    seed = _mm_xor_si128(seed, _mm_srli_epi32(seed, 17));
    seed = _mm_xor_si128(seed, _mm_slli_epi32(seed, 5));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out.seeds + 2 * f), seed);
    phase = phase + derezStep;
    sum = _mm_add_pd(_mm_mul_pd(_mm_add_pd(last, dry), step), sum);
    last = dry;
    const bool tick = phase > 1.0;
    if (tick) {
      phase = 0.0;
      _mm_store_sd(out.tickSumL + n, sum);
      _mm_storeh_pd(out.tickSumR + n, sum);
      sum = _mm_setzero_pd();
      ++n;
    }
    out.phase[f++] = phase;
    if (tick && n == maxTicks) break;
  }
  d.phase = phase;
  _mm_storeu_pd(d.tickSum, sum);
  _mm_storeu_pd(d.lastInput, last);
  seedL = static_cast<std::uint32_t>(_mm_cvtsi128_si32(seed));
  seedR = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(seed, 4)));
  ticks = n;
  return f;
}

// The value plus ditherNoise for its stored exponent, rounded to float: the
// exponent field e' of the value rounded to float and widened gives 2^(e + 62)
// as the field e' + 63 (1085 for zero and non-finite values, where e is 0).
inline __m128 dither(__m128d value, __m128i seeds) {
  const __m128i bits = _mm_castpd_si128(_mm_cvtps_pd(_mm_cvtpd_ps(value)));
  const __m128i field = _mm_and_si128(_mm_srli_epi64(bits, 52), _mm_set1_epi64x(0x7ff));
  const __m128i zero = _mm_cmpeq_epi32(field, _mm_setzero_si128());
  const __m128i top = _mm_cmpeq_epi32(field, _mm_set1_epi64x(0x7ff));
  const __m128i special = _mm_shuffle_epi32(_mm_or_si128(zero, top), _MM_SHUFFLE(2, 2, 0, 0));
  const __m128i powerField = _mm_or_si128(_mm_and_si128(special, _mm_set1_epi64x(1085)),
                                          _mm_andnot_si128(special, _mm_add_epi64(field, _mm_set1_epi64x(63))));
  const __m128d power = _mm_castsi128_pd(_mm_slli_epi64(powerField, 52));
  const __m128d noise =
      _mm_mul_pd(_mm_mul_pd(_mm_sub_pd(seedsToDouble(seeds), _mm_set1_pd(2147483647.0)), _mm_set1_pd(5.5e-36)), power);
  return _mm_cvtpd_ps(_mm_add_pd(value, noise));
}

inline void storePair(float* l, float* r, __m128d mix, const std::uint32_t* seeds) {
  const __m128 out = dither(mix, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(seeds)));
  _mm_store_ss(l, out);
  _mm_store_ss(r, _mm_shuffle_ps(out, out, 1));
}
inline void storePair(double* l, double* r, __m128d mix, const std::uint32_t*) {
  _mm_store_sd(l, mix);
  _mm_storeh_pd(r, mix);
}

// Curve, mix and output step of `frames` frames.
template <typename Sample>
void writeFrames(DecimationState& d, const double* pointL, const double* pointR, double wet, double dryGain,
                 Sample* outL, Sample* outR, int frames, const FrameScratch& in) {
  __m128d a = _mm_set_pd(d.curveA[1], d.curveA[0]);
  __m128d b = _mm_set_pd(d.curveB[1], d.curveB[0]);
  __m128d c = _mm_set_pd(d.curveC[1], d.curveC[0]);
  const __m128d wetV = _mm_set1_pd(wet), dryV = _mm_set1_pd(dryGain), eighth = _mm_set1_pd(0.125);
  int k = 0;
  for (int f = 0; f < frames; ++f) {
    const double phase = in.phase[f];
    if (phase == 0.0) {  // this frame ticked
      c = b, b = a;
      a = _mm_loadh_pd(_mm_load_sd(pointL + k), pointR + k);
      ++k;
    }
    const __m128d p = _mm_set1_pd(phase), q = _mm_set1_pd(1.0 - phase);
    const __m128d early = _mm_add_pd(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(c, q), _mm_mul_pd(b, p)), q), b);
    const __m128d curve = _mm_add_pd(early, _mm_mul_pd(_mm_add_pd(_mm_mul_pd(b, q), _mm_mul_pd(a, p)), p));
    const __m128d mix = _mm_add_pd(_mm_mul_pd(_mm_mul_pd(curve, eighth), wetV),
                                   _mm_mul_pd(_mm_loadu_pd(in.dry + 2 * f), dryV));
    storePair(outL + f, outR + f, mix, in.seeds + 2 * f);
  }
  _mm_storel_pd(&d.curveA[0], a), _mm_storeh_pd(&d.curveA[1], a);
  _mm_storel_pd(&d.curveB[0], b), _mm_storeh_pd(&d.curveB[1], b);
  _mm_storel_pd(&d.curveC[0], c), _mm_storeh_pd(&d.curveC[1], c);
}

}  // namespace solvane::frames
#endif
