// Vector helpers for the engine's kernels, one width W (2, 4 or 8 doubles) at a
// time. A kernel file built for an instruction set includes this once per width;
// everything has internal linkage, so no width's or instruction set's code is
// shared with another. Conversions, gathers and compares use the instruction
// set's own instructions where the file is built for it (SSE2, AVX2 and
// AVX-512 on x86; at two lanes NEON on aarch64, whose vectors hold two
// doubles) and plain lane loops otherwise; both give the same bits.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#endif
// Double lanes in NEON: aarch64 only (32-bit ARM's NEON has none).
#if defined(__aarch64__) && defined(__ARM_NEON)
#define SOLVANE_NEON_LANES 1
#include <arm_neon.h>
#endif

namespace solvane::lanes {

// Vector registers the kernels may keep values in: 8 on 32-bit x86, 32 on
// aarch64, else 16.
#if defined(__i386__)
inline constexpr int kVectorRegisters = 8;
#elif defined(__aarch64__)
inline constexpr int kVectorRegisters = 32;
#else
inline constexpr int kVectorRegisters = 16;
#endif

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
    if constexpr (W == 2)
      return (V)_mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
#endif
#if defined(SOLVANE_NEON_LANES)
    if constexpr (W == 2) return (V)vcvt_f64_f32(vld1_f32(p));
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
#if defined(SOLVANE_NEON_LANES)
    if constexpr (W == 2)
      return (V)vcvtq_f64_s64(vmovl_s32(vreinterpret_s32_u32(veor_u32(vld1_u32(p), vdup_n_u32(0x80000000u)))));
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
#if defined(SOLVANE_NEON_LANES)
    if constexpr (W == 2) return (V)vcvt_f64_f32(vcvt_f32_f64((float64x2_t)v));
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
    if constexpr (W == 2)
      return _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(_mm_cvtpd_ps((__m128d)v)));
#endif
    // On NEON the lane loop: clang fits it into the output step's stores
    // better than vst1_f32 (11 instructions per frame fewer).
    for (int i = 0; i < W; ++i) p[i] = static_cast<float>(v[i]);
  }

  // Each value limited to the float range (+-FLT_MAX), NaN kept: min(top,
  // max(-top, v)) returns v where v is NaN, as the instructions take their
  // second operand then.
  static V toFloatRange(V v) {
    constexpr double kTop = std::numeric_limits<float>::max();
#if defined(__AVX512F__)
    if constexpr (W == 8)
      return (V)_mm512_min_pd(_mm512_set1_pd(kTop), _mm512_max_pd(_mm512_set1_pd(-kTop), (__m512d)v));
#endif
#if defined(__AVX__)
    if constexpr (W == 4)
      return (V)_mm256_min_pd(_mm256_set1_pd(kTop), _mm256_max_pd(_mm256_set1_pd(-kTop), (__m256d)v));
#endif
#if defined(__SSE2__)
    if constexpr (W == 2) return (V)_mm_min_pd(_mm_set1_pd(kTop), _mm_max_pd(_mm_set1_pd(-kTop), (__m128d)v));
#endif
    for (int i = 0; i < W; ++i) v[i] = v[i] > kTop ? kTop : (v[i] < -kTop ? -kTop : v[i]);
    return v;
  }

  static V gather(const double* base, const std::int32_t* index) {
#if defined(__AVX512F__)
    if constexpr (W == 8)
      return (V)_mm512_i32gather_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(index)), base, 8);
#endif
#if defined(__AVX2__)
    if constexpr (W == 4)
      return (V)_mm256_i32gather_pd(base, _mm_loadu_si128(reinterpret_cast<const __m128i*>(index)), 8);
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
#if defined(SOLVANE_NEON_LANES)
    // A mask lane is all ones or all zeros.
    if constexpr (W == 2) return vminvq_u32(vreinterpretq_u32_s64((int64x2_t)mask)) != 0;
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
    if constexpr (W == 8)
      return (Bits)_mm512_maskz_mov_epi64(_mm512_cmp_pd_mask((__m512d)difference, (__m512d)stored, _CMP_EQ_UQ),
                                          _mm512_set1_epi64(-1));
#endif
#if defined(__SSE2__)
    if constexpr (W == 2) return (Bits)_mm_cmpnlt_pd((__m128d)difference, (__m128d)(stored * stored));
#endif
#if defined(SOLVANE_NEON_LANES)
    if constexpr (W == 2)
      return (Bits)vmvnq_u32(vreinterpretq_u32_u64(vcltq_f64((float64x2_t)difference, (float64x2_t)(stored * stored))));
#endif
    const V square = stored * stored;
    Bits special;
    for (int i = 0; i < W; ++i) special[i] = !(difference[i] < square[i]) ? -1 : 0;
    return special;
  }
};

template <int W>
struct VectorOf {
  typedef double type __attribute__((vector_size(W * sizeof(double))));
};

template <int W>
struct TickLanes {
  using V = typename VectorOf<W>::type;

  // Unaligned accesses typed as doubles, so that the compiler knows they
  // leave the line pointers alone.
  typedef double Unaligned __attribute__((vector_size(W * sizeof(double)), aligned(sizeof(double))));
  static V load(const double* p) { return *reinterpret_cast<const Unaligned*>(p); }
  static void store(double* p, V v) { *reinterpret_cast<Unaligned*>(p) = v; }
  static V broadcast(double x) {
#if defined(__AVX__)
    if constexpr (W == 4) return (V)_mm256_set1_pd(x);
#endif
#if defined(__AVX512F__)
    if constexpr (W == 8) return (V)_mm512_set1_pd(x);
#endif
#if defined(SOLVANE_NEON_LANES)
    if constexpr (W == 2) return (V)vdupq_n_f64(x);
#endif
    V v;
    for (int i = 0; i < W; ++i) v[i] = x;
    return v;
  }

  // x * y. With SSE2's eight registers, y (16-byte aligned) is read from
  // memory by the multiply itself and takes no register.
  static V times(V x, const V& y) {
#if defined(__SSE2__) && !defined(__AVX__)
    if constexpr (W == 2 && kVectorRegisters == 8) {
      asm("mulpd %1, %0" : "+x"(x) : "m"(y));
      return x;
    }
#endif
    return x * y;
  }

  // x + x as x * 2, which is the same value for every x (both are exact or
  // overflow alike), so that doublings run beside the adds instead of among
  // them. The 2 is hidden from the compiler, which would turn the product back
  // into a sum. With eight registers and two lanes the 2s would hold a
  // register through the network's loops: there the sum is cheaper.
  static V twice(V x) {
    if constexpr (kVectorRegisters == 8 && W == 2) return x + x;
    double two = 2.0;
#if defined(__aarch64__) || defined(__arm__)
    asm("" : "+w"(two));  // any floating-point register
#else
    asm("" : "+x"(two));
#endif
    return x * broadcast(two);
  }
};

}  // namespace
}  // namespace solvane::lanes
