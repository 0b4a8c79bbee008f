// The frame passes for one vector width, included once per width by a file
// compiled for that instruction set (internal linkage, like TickKernel.h): the
// loops over a chunk's frames around the stages' vector steps, and the seed
// runs.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/DecimationState.h"
#include "engine/InputGuard.h"
#include "engine/Lanes.h"
#include "engine/OutputCurve.h"
#include "engine/OutputStep.h"
#include "engine/batch/FramePass.h"

namespace solvane::batch {
namespace {

template <int W, typename Sample>
[[gnu::always_inline]] inline void guardChannel(const Sample* in, int frames, const std::uint32_t* seeds, double last,
                                                double derezStep, double* dry, double* term) {
  using L = lanes::FrameLanes<W>;
  using V = typename L::V;
  V previous = {};
  previous[W - 1] = last;
  const auto step = [&](V x, int f) {
    const V d = lanes::guard<W>(x, seeds + f);
    L::store(dry + f, d);
    L::store(term + f, lanes::tickSumTerms<W>(previous, d, derezStep));
    previous = d;
  };
  int f = 0;
  // Two vectors a turn (the guard's branch keeps the compiler from unrolling):
  // each one's input stays where the next one's tick sum finds it.
  for (; f + 2 * W <= frames; f += 2 * W) {
    step(L::widen(in + f), f);
    step(L::widen(in + f + W), f + W);
  }
  if (f + W <= frames) step(L::widen(in + f), f), f += W;
  if (f < frames) {
    Sample tail[W] = {};
    for (int i = 0; f + i < frames; ++i) tail[i] = in[f + i];
    step(L::widen(tail), f);
  }
}

template <int W, typename Sample>
void guardFrames(const Sample* in, int frames, const std::uint32_t* seeds, double last, double derezStep, double* dry,
                 double* term) {
  guardChannel<W>(in, frames, seeds, last, derezStep, dry, term);
}

template <int W, typename Sample>
void guardFramePair(const Sample* const* in, int frames, const std::uint32_t* const* seeds, const double* last,
                    double derezStep, double* const* dry, double* const* term) {
  guardChannel<W>(in[0], frames, seeds[0], last[0], derezStep, dry[0], term[0]);
  guardChannel<W>(in[1], frames, seeds[1], last[1], derezStep, dry[1], term[1]);
}

// The curve and mix over a chunk's frames of one channel for the tick layout
// Period, First (withTickLayout), each vector handed to the output step
// `put(destination, mixed, frame)`; a partial last vector goes through a
// scratch vector so that nothing past the chunk is written.
template <int W, int Period, int First, typename Sample, typename Put>
[[gnu::always_inline]] inline void outputChannel(const FrameCurve& curve, const double* dry, Sample* out, int frames,
                                                 Put put) {
  using C = lanes::CurveLanes<W>;
  // The three-frame loops keep a copy in registers (the output's stores may
  // alias the caller's); the others, and all in eight registers, do better
  // without.
  const FrameCurve copy = curve;
  const FrameCurve& k = Period == 3 && lanes::kVectorRegisters > 8 ? copy : curve;
  int f = 0;
  if constexpr (Period == 3) {
    const auto tail = [&](typename C::V mixed) {
      Sample last[W];
      put(last, mixed, f);
      for (int i = 0; f + i < frames; ++i) out[f + i] = last[i];
    };
    // Groups of three vectors, W ticks each; then up to two whole vectors
    // and a partial one, with the group's lanes.
    const double* group = k.points;
    for (; f + 3 * W <= frames; f += 3 * W, group += W) {
      put(out + f, C::template curveMix<3, First, 0>(k, dry, f, group), f);
      put(out + f + W, C::template curveMix<3, First, 1>(k, dry, f + W, group), f + W);
      put(out + f + 2 * W, C::template curveMix<3, First, 2>(k, dry, f + 2 * W, group), f + 2 * W);
    }
    const auto rest = [&]<int R>() {
      if (f >= frames) return false;
      const typename C::V mixed = C::template curveMix<3, First, R>(k, dry, f, group);
      if (f + W > frames) return tail(mixed), false;
      put(out + f, mixed, f);
      f += W;
      return true;
    };
    if (rest.template operator()<0>() && rest.template operator()<1>()) rest.template operator()<2>();
  } else {
    const double* window = k.points + (2 - First) / 2;
#pragma GCC unroll 2
    for (; f + W <= frames; f += W, window += W / 2)
      put(out + f, C::template curveMix<Period, First>(k, dry, f, window), f);
    if (f < frames) {
      Sample tail[W];
      put(tail, C::template curveMix<Period, First>(k, dry, f, window), f);
      for (int i = 0; f + i < frames; ++i) out[f + i] = tail[i];
    }
  }
}

template <int W, bool Thirds, typename Sample, typename Put>
void outputFramesIn(const FrameCurve& curve, const double* dry, Sample* out, int frames, Put put) {
  const FrameCurve k = curve;  // a copy the stores cannot alias
  lanes::withTickLayout<Thirds>(
      k, [&]<int Period, int First>() { outputChannel<W, Period, First>(k, dry, out, frames, put); });
}

template <int W, typename Sample, typename Put>
void outputFrames(const FrameCurve& curve, const double* dry, Sample* out, int frames, Put put) {
  if (curve.tickLayout >= 2) outputFramesIn<W, true>(curve, dry, out, frames, put);
  else outputFramesIn<W, false>(curve, dry, out, frames, put);
}

// Both channels, the left with curve's points and the right with pointsR;
// putFor(channel) gives each channel's output step. Thirds: the layouts of
// period 3, or the others (withTickLayout).
template <int W, bool Thirds, typename Sample, typename PutFor>
void outputFramePair(const FrameCurve& curve, const double* pointsR, const double* const* dry, Sample* const* out,
                     int frames, PutFor putFor) {
  const FrameCurve left = curve;
  FrameCurve right = curve;
  right.points = pointsR;
  lanes::withTickLayout<Thirds>(left, [&]<int Period, int First>() {
    outputChannel<W, Period, First>(left, dry[0], out[0], frames, putFor(0));
    outputChannel<W, Period, First>(right, dry[1], out[1], frames, putFor(1));
  });
}

// The output steps as the frame loops call them. GCC leaves the float step a
// call of its own in the two-lane loops unless told; in the wider ones it
// does better choosing for itself (forced, the AVX-512 loops took 9 % longer
// at block 16).
template <int W>
[[gnu::always_inline]] inline void floatStepAt(float* to, typename lanes::FrameLanes<W>::V mixed,
                                               const std::uint32_t* seeds) {
  using L = lanes::FrameLanes<W>;
  L::narrow(to, L::toFloatRange(lanes::dither<W>(mixed, seeds)));
}

template <int W>
auto floatStep(const std::uint32_t* seeds) {
  using V = typename lanes::FrameLanes<W>::V;
  if constexpr (lanes::kVectorRegisters == 8 || W == 2)
    return [seeds](float* to, V mixed, int f) __attribute__((always_inline)) { floatStepAt<W>(to, mixed, seeds + f); };
  else return [seeds](float* to, V mixed, int f) { floatStepAt<W>(to, mixed, seeds + f); };
}

template <int W>
auto doubleStep() {
  using L = lanes::FrameLanes<W>;
  return [](double* to, typename L::V mixed, int) { L::store(to, mixed); };
}

template <int W>
void outputFloat(const FrameCurve& curve, const double* dry, const std::uint32_t* seeds, float* out, int frames) {
  outputFrames<W>(curve, dry, out, frames, floatStep<W>(seeds));
}

template <int W>
void outputDouble(const FrameCurve& curve, const double* dry, double* out, int frames) {
  outputFrames<W>(curve, dry, out, frames, doubleStep<W>());
}

template <int W, bool Thirds = false>
void outputFloatPair(const FrameCurve& curve, const double* pointsR, const double* const* dry,
                     const std::uint32_t* const* seeds, float* const* out, int frames) {
  outputFramePair<W, Thirds>(curve, pointsR, dry, out, frames, [seeds](int ch) { return floatStep<W>(seeds[ch]); });
}

template <int W, bool Thirds = false>
void outputDoublePair(const FrameCurve& curve, const double* pointsR, const double* const* dry, double* const* out,
                      int frames) {
  outputFramePair<W, Thirds>(curve, pointsR, dry, out, frames, [](int) { return doubleStep<W>(); });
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

inline void seedRuns(std::uint32_t* runs, int quarter, int from, int steps, std::uint32_t* seedL,
                     std::uint32_t* seedR) {
  __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(runs));
  __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(runs + 4));
  for (int f = from + 1; f <= from + steps; f += 4) {
    __m128i x[4], y[4];
    for (int i = 0; i < 4; ++i) x[i] = left = advanceSeeds(left), y[i] = right = advanceSeeds(right);
    storeRuns(x, quarter, seedL + f);
    storeRuns(y, quarter, seedR + f);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(runs), left);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(runs + 4), right);
}
#else
inline void seedRuns(std::uint32_t* runs, int quarter, int from, int steps, std::uint32_t* seedL,
                     std::uint32_t* seedR) {
  typedef std::uint32_t Seeds __attribute__((vector_size(32)));
  typedef std::uint32_t Four __attribute__((vector_size(16)));
  Seeds s;
  std::memcpy(&s, runs, sizeof s);
  for (int f = from + 1; f <= from + steps; f += 4) {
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
  std::memcpy(runs, &s, sizeof s);
}
#endif

template <int W>
constexpr FrameKernel frameKernel() {
  return {guardFrames<W, float>,
          guardFrames<W, double>,
          guardFramePair<W, float>,
          guardFramePair<W, double>,
          lanes::pairSums<W>,
          lanes::tripleSums<W>,
          outputFloat<W>,
          outputDouble<W>,
          outputFloatPair<W>,
          outputDoublePair<W>,
          outputFloatPair<W, true>,
          outputDoublePair<W, true>,
          seedRuns};
}

}  // namespace
}  // namespace solvane::batch
