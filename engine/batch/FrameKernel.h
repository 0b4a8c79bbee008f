// The frame passes for one vector width, included once per width by a file
// compiled for that instruction set (internal linkage, like TickKernel.h).
// Conversions and gathers use the instruction set's own instructions where the
// file is built for it and plain lane loops otherwise; both give the same bits.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "engine/batch/FramePass.h"

namespace solvane::batch {
namespace {

template <int W>
struct FrameVectors {
  typedef double V __attribute__((vector_size(W * sizeof(double))));
  typedef std::int64_t Bits __attribute__((vector_size(W * sizeof(double))));
  typedef std::uint64_t Field __attribute__((vector_size(W * sizeof(double))));
};

template <int W>
struct FrameLanes {
  using V = typename FrameVectors<W>::V;
  using Bits = typename FrameVectors<W>::Bits;
  using Field = typename FrameVectors<W>::Field;

  static V load(const double* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static void store(double* p, V v) { std::memcpy(p, &v, sizeof v); }

  static V widen(const double* p) { return load(p); }
  static V widen(const float* p) {
#if defined(__AVX512F__)
    if constexpr (W == 8) return (V)_mm512_cvtps_pd(_mm256_loadu_ps(p));
#endif
#if defined(__AVX__)
    if constexpr (W == 4) return (V)_mm256_cvtps_pd(_mm_loadu_ps(p));
#endif
#if defined(__SSE2__)
    if constexpr (W == 2) return (V)_mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
#endif
    V v;
    for (int i = 0; i < W; ++i) v[i] = static_cast<double>(p[i]);
    return v;
  }

  // Unsigned 32-bit values minus 2^31, exactly: the signed value of each
  // seed with its top bit flipped.
  static V centredSeeds(const std::uint32_t* p) {
#if defined(__AVX512F__)
    if constexpr (W == 8)
      return (V)_mm512_cvtepi32_pd(_mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                                                    _mm256_set1_epi32(static_cast<int>(0x80000000u))));
#endif
#if defined(__AVX__)
    if constexpr (W == 4)
      return (V)_mm256_cvtepi32_pd(_mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                                 _mm_set1_epi32(static_cast<int>(0x80000000u))));
#endif
#if defined(__SSE2__)
    if constexpr (W == 2)
      return (V)_mm_cvtepi32_pd(_mm_xor_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                              _mm_set1_epi32(static_cast<int>(0x80000000u))));
#endif
    V v;
    for (int i = 0; i < W; ++i) v[i] = static_cast<double>(p[i]) - 2147483648.0;
    return v;
  }
  // Unsigned 32-bit values minus 2^31 - 1, and the values themselves (both exact).
  static V seedsMinusHalf(const std::uint32_t* p) { return centredSeeds(p) + 1.0; }
  static V seedsToDouble(const std::uint32_t* p) { return centredSeeds(p) + 2147483648.0; }

  // Each value rounded to float and widened back.
  static V throughFloat(V v) {
#if defined(__AVX512F__)
    if constexpr (W == 8) return (V)_mm512_cvtps_pd(_mm512_cvtpd_ps((__m512d)v));
#endif
#if defined(__AVX__)
    if constexpr (W == 4) return (V)_mm256_cvtps_pd(_mm256_cvtpd_ps((__m256d)v));
#endif
#if defined(__SSE2__)
    if constexpr (W == 2) return (V)_mm_cvtps_pd(_mm_cvtpd_ps((__m128d)v));
#endif
    for (int i = 0; i < W; ++i) v[i] = static_cast<double>(static_cast<float>(v[i]));
    return v;
  }

  static void narrow(float* p, V v) {
#if defined(__AVX512F__)
    if constexpr (W == 8) return _mm256_storeu_ps(p, _mm512_cvtpd_ps((__m512d)v));
#endif
#if defined(__AVX__)
    if constexpr (W == 4) return _mm_storeu_ps(p, _mm256_cvtpd_ps((__m256d)v));
#endif
#if defined(__SSE2__)
    if constexpr (W == 2) return _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(_mm_cvtpd_ps((__m128d)v)));
#endif
    for (int i = 0; i < W; ++i) p[i] = static_cast<float>(v[i]);
  }

  static V gather(const double* base, const std::int32_t* index) {
#if defined(__AVX512F__)
    if constexpr (W == 8) return (V)_mm512_i32gather_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(index)), base, 8);
#endif
#if defined(__AVX2__)
    if constexpr (W == 4) return (V)_mm256_i32gather_pd(base, _mm_loadu_si128(reinterpret_cast<const __m128i*>(index)), 8);
#endif
    V v;
    for (int i = 0; i < W; ++i) v[i] = base[index[i]];
    return v;
  }

  // (last lane of a, b without its last lane)
  template <std::size_t... I>
  static V shiftIn(V a, V b, std::index_sequence<I...>) {
    return __builtin_shufflevector(a, b, (W - 1 + I)...);
  }
  template <std::size_t... I>
  static V evens(V a, V b, std::index_sequence<I...>) {
    return __builtin_shufflevector(a, b, (2 * I)...);
  }
  template <std::size_t... I>
  static V odds(V a, V b, std::index_sequence<I...>) {
    return __builtin_shufflevector(a, b, (2 * I + 1)...);
  }

  // a where the mask is set, else b, by bit operations (a vector ?: may
  // split into lanes where 64-bit compares are missing).
  static V select(Bits mask, V a, V b) { return (V)(((Bits)a & mask) | ((Bits)b & ~mask)); }

  // Near-zero and non-finite input becomes the seed noise.
  // Where 64-bit compares are at hand, the two bounds are one: the
  // magnitude's bits (ordered as the magnitudes are, NaN above infinity) less
  // the lower bound's, offset to start at the lowest signed value.
  static V guard(V x, const std::uint32_t* seeds) {
    const Bits magnitude = (Bits)x & std::numeric_limits<std::int64_t>::max();
#if defined(__AVX2__)
    if constexpr (W >= 4) {
      constexpr std::uint64_t low = std::bit_cast<std::uint64_t>(1.18e-23);
      constexpr std::uint64_t high = std::bit_cast<std::uint64_t>(std::numeric_limits<double>::max());
      const Bits offset = (Bits)((Field)magnitude + (std::uint64_t{1} << 63) - low);
      const Bits keep = (std::int64_t)((std::uint64_t{1} << 63) + (high - low) + 1) > offset;
      if (allSet(keep)) return x;  // the usual case in audio: no noise to make
      return keep ? x : seedsToDouble(seeds) * 1.18e-17;
    }
#endif
    const Bits keep = ((V)magnitude >= 1.18e-23) & ((V)magnitude <= std::numeric_limits<double>::max());
    if (allSet(keep)) return x;
    return keep ? x : seedsToDouble(seeds) * 1.18e-17;
  }

  static bool allSet(Bits mask) {
#if defined(__AVX512F__)
    if constexpr (W == 8) return _mm512_cmpneq_epi64_mask((__m512i)mask, _mm512_setzero_si512()) == 0xff;
#endif
#if defined(__AVX__)
    if constexpr (W == 4) return _mm256_movemask_pd((__m256d)mask) == 0xf;
#endif
#if defined(__SSE2__)
    if constexpr (W == 2) return _mm_movemask_pd((__m128d)mask) == 0x3;
#endif
    bool all = true;
    for (int i = 0; i < W; ++i) all = all && mask[i] != 0;
    return all;
  }

  // Lanes whose value is zero or not finite: there stored - stored is not
  // below stored * stored (0 against a positive value otherwise).
  static Bits zeroOrNotFinite(V stored) {
    const V difference = stored - stored;
#if defined(__AVX__)
    if constexpr (W == 4) return (Bits)_mm256_cmp_pd((__m256d)difference, (__m256d)stored, _CMP_EQ_UQ);
#endif
#if defined(__AVX512F__)
    if constexpr (W == 8) return (Bits)_mm512_maskz_mov_epi64(_mm512_cmp_pd_mask((__m512d)difference, (__m512d)stored, _CMP_EQ_UQ),
                                                           _mm512_set1_epi64(-1));
#endif
#if defined(__SSE2__)
    if constexpr (W == 2) return (Bits)_mm_cmpnlt_pd((__m128d)difference, (__m128d)(stored * stored));
#endif
    const V square = stored * stored;
    Bits special;
    for (int i = 0; i < W; ++i) special[i] = !(difference[i] < square[i]) ? -1 : 0;
    return special;
  }

  // The value plus its dither noise. The value rounded to float is zero or
  // non-finite (e counts as 0, 2^(e + 62) has the field 1085) or a normal
  // double whose exponent field + 63 is that of 2^(e + 62).
  static V dither(V value, const std::uint32_t* seeds) {
    const V stored = throughFloat(value);
    const Field exponent = (Field)stored & 0x7ff0000000000000u;
    const Field normal = exponent + (std::uint64_t{63} << 52), special = Field{} + (std::uint64_t{1085} << 52);
#if defined(__AVX__)
    if constexpr (W == 4) {
      const V power = (V)_mm256_blendv_pd((__m256d)normal, (__m256d)special, (__m256d)zeroOrNotFinite(stored));
      return value + (seedsMinusHalf(seeds) * 5.5e-36) * power;
    }
#endif
    const V power = select(zeroOrNotFinite(stored), (V)special, (V)normal);
    return value + (seedsMinusHalf(seeds) * 5.5e-36) * power;
  }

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
      const __m512i lane = _mm512_cvtepu32_epi64(_mm256_sub_epi32(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index)), _mm256_set1_epi32(first)));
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
    c = gather(points, index);
    b = gather(points + 1, index);
    a = gather(points + 2, index);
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
      else
        return (V)_mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(window)), _mm_loadu_pd(window + 1), 1);
    }
#endif
    const V w = load(window);
    return __builtin_shufflevector(w, w, ((I + First) / 2)...);
  }
  template <int First>
  static void pairedPoints(const double* window, V& c, V& b, V& a) {
    const auto lanes = std::make_index_sequence<W>{};
    c = pairedWindow<First>(window, lanes);
    b = pairedWindow<First>(window + 1, lanes);
    a = pairedWindow<First>(window + 2, lanes);
  }

  // First is -1 where the frames' tick counts come from the index; else
  // `window` is points + (f + 2 - First) / 2.
  template <int First>
  static V curveMix(const FrameCurve& k, const double* dry, int f, const double* window) {
    const V p = load(k.phase + f);
    const V q = 1.0 - p;
    V c, b, a;
    if constexpr (First < 0)
      curvePoints(k.points, k.index + f, c, b, a);
    else
      pairedPoints<First>(window, c, b, a);
    const V curve = (c * q + b * p) * q + b + (b * q + a * p) * p;
    return curve * 0.125 * k.wet + load(dry + f) * k.dryGain;
  }
};

// Runs body.template operator()<First>() with the chunk's tick layout.
template <typename Body>
void withTickLayout(const FrameCurve& k, Body&& body) {
  if (k.pairedFrom == 0)
    body.template operator()<0>();
  else if (k.pairedFrom == 1)
    body.template operator()<1>();
  else
    body.template operator()<-1>();
}

template <int W, typename Sample>
void guardFrames(const Sample* in, int frames, const std::uint32_t* seeds, double last, double derezStep,
                 double* dry, double* term) {
  using L = FrameLanes<W>;
  using V = typename L::V;
  V previous = {};
  previous[W - 1] = last;
  const auto step = [&](V x, int f) {
    const V d = L::guard(x, seeds + f);
    L::store(dry + f, d);
    L::store(term + f, (L::shiftIn(previous, d, std::make_index_sequence<W>{}) + d) * derezStep);
    previous = d;
  };
  int f = 0;
  #pragma GCC unroll 2
  for (; f + W <= frames; f += W) step(L::widen(in + f), f);
  if (f < frames) {
    Sample tail[W] = {};
    for (int i = 0; f + i < frames; ++i) tail[i] = in[f + i];
    step(L::widen(tail), f);
  }
}

template <int W>
void pairSums(const double* term, int ticks, double* sums) {
  using L = FrameLanes<W>;
  int i = 0;
  #pragma GCC unroll 2
  for (; i + W <= ticks; i += W) {
    const typename L::V lo = L::load(term + 2 * i), hi = L::load(term + 2 * i + W);
    const auto half = std::make_index_sequence<W>{};
    L::store(sums + i, L::odds(lo, hi, half) + (L::evens(lo, hi, half) + 0.0));
  }
  for (; i < ticks; ++i) sums[i] = term[2 * i + 1] + (term[2 * i] + 0.0);
}

template <int W>
void outputFloat(const FrameCurve& curve, const double* dry, const std::uint32_t* seeds, float* out, int frames) {
  using L = FrameLanes<W>;
  const FrameCurve k = curve;  // a copy the stores cannot alias
  withTickLayout(k, [&]<int First>() {
    int f = 0;
    const double* window = k.points + (2 - First) / 2;
    #pragma GCC unroll 2
    for (; f + W <= frames; f += W, window += W / 2)
      L::narrow(out + f, L::dither(L::template curveMix<First>(k, dry, f, window), seeds + f));
    if (f < frames) {
      float tail[W];
      L::narrow(tail, L::dither(L::template curveMix<First>(k, dry, f, window), seeds + f));
      for (int i = 0; f + i < frames; ++i) out[f + i] = tail[i];
    }
  });
}

template <int W>
void outputDouble(const FrameCurve& curve, const double* dry, double* out, int frames) {
  using L = FrameLanes<W>;
  const FrameCurve k = curve;  // a copy the stores cannot alias
  withTickLayout(k, [&]<int First>() {
    int f = 0;
    const double* window = k.points + (2 - First) / 2;
    #pragma GCC unroll 2
    for (; f + W <= frames; f += W, window += W / 2) L::store(out + f, L::template curveMix<First>(k, dry, f, window));
    if (f < frames) {
      double tail[W];
      L::store(tail, L::template curveMix<First>(k, dry, f, window));
      for (int i = 0; f + i < frames; ++i) out[f + i] = tail[i];
    }
  });
}

// Each step advances the eight runs [left 0..3, right 0..3] at once; four
// steps are transposed so that every run's four seeds are stored together.
#if defined(__SSE2__) && !defined(__AVX2__)
inline __m128i advanceSeeds(__m128i s) {
  s = _mm_xor_si128(s, _mm_slli_epi32(s, 13));
  s = _mm_xor_si128(s, _mm_srli_epi32(s, 17));
  return _mm_xor_si128(s, _mm_slli_epi32(s, 5));
}

// Four runs' next four seeds each, stored run by run.
inline void storeRuns(const __m128i (&x)[4], int quarter, std::uint32_t* seeds) {
  const __m128i lo01 = _mm_unpacklo_epi32(x[0], x[1]), hi01 = _mm_unpackhi_epi32(x[0], x[1]);
  const __m128i lo23 = _mm_unpacklo_epi32(x[2], x[3]), hi23 = _mm_unpackhi_epi32(x[2], x[3]);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(seeds), _mm_unpacklo_epi64(lo01, lo23));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(seeds + quarter), _mm_unpackhi_epi64(lo01, lo23));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(seeds + 2 * quarter), _mm_unpacklo_epi64(hi01, hi23));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(seeds + 3 * quarter), _mm_unpackhi_epi64(hi01, hi23));
}

inline void seedRuns(const std::uint32_t* start, int quarter, std::uint32_t* seedL, std::uint32_t* seedR) {
  __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start));
  __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + 4));
  for (int f = 1; f <= quarter; f += 4) {
    __m128i x[4], y[4];
    for (int i = 0; i < 4; ++i) x[i] = left = advanceSeeds(left), y[i] = right = advanceSeeds(right);
    storeRuns(x, quarter, seedL + f);
    storeRuns(y, quarter, seedR + f);
  }
}
#else
inline void seedRuns(const std::uint32_t* start, int quarter, std::uint32_t* seedL, std::uint32_t* seedR) {
  typedef std::uint32_t Seeds __attribute__((vector_size(32)));
  typedef std::uint32_t Four __attribute__((vector_size(16)));
  Seeds s;
  std::memcpy(&s, start, sizeof s);
  for (int f = 1; f <= quarter; f += 4) {
    Seeds x[4];
    for (int i = 0; i < 4; ++i) {
      s ^= s << 13;
      s ^= s >> 17;
      s ^= s << 5;
      x[i] = s;
    }
    const Seeds lo01 = __builtin_shufflevector(x[0], x[1], 0, 8, 1, 9, 4, 12, 5, 13);
    const Seeds hi01 = __builtin_shufflevector(x[0], x[1], 2, 10, 3, 11, 6, 14, 7, 15);
    const Seeds lo23 = __builtin_shufflevector(x[2], x[3], 0, 8, 1, 9, 4, 12, 5, 13);
    const Seeds hi23 = __builtin_shufflevector(x[2], x[3], 2, 10, 3, 11, 6, 14, 7, 15);
    const Seeds run[4] = {__builtin_shufflevector(lo01, lo23, 0, 1, 8, 9, 4, 5, 12, 13),
                          __builtin_shufflevector(lo01, lo23, 2, 3, 10, 11, 6, 7, 14, 15),
                          __builtin_shufflevector(hi01, hi23, 0, 1, 8, 9, 4, 5, 12, 13),
                          __builtin_shufflevector(hi01, hi23, 2, 3, 10, 11, 6, 7, 14, 15)};
    for (int j = 0; j < 4; ++j) {
      const Four left = __builtin_shufflevector(run[j], run[j], 0, 1, 2, 3);
      const Four right = __builtin_shufflevector(run[j], run[j], 4, 5, 6, 7);
      std::memcpy(seedL + j * quarter + f, &left, sizeof left);
      std::memcpy(seedR + j * quarter + f, &right, sizeof right);
    }
  }
}
#endif

template <int W>
constexpr FrameKernel frameKernel() {
  return {guardFrames<W, float>, guardFrames<W, double>, pairSums<W>, outputFloat<W>, outputDouble<W>, seedRuns};
}

}  // namespace
}  // namespace solvane::batch
