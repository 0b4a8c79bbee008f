// The decimation clock. Every frame adds its input to the running tick sum and
// moves the phase on by derezStep; a tick falls due when the phase passes 1.0
// (strictly) and restarts it at 0, dropping the excess. Between ticks the
// output follows the curve (OutputCurve.h) through the latest tick results.
// Starts at zero with phase 1.0, so the first frame ticks. Audio thread only.
// addFrame is the rule for one frame; TickPattern, lanes::tickSumTerms,
// lanes::pairSums and lanes::tripleSums the same rule for a chunk of frames.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "engine/Lanes.h"
#include "engine/OutputCurve.h"

namespace solvane {

struct DecimationState {
  // Accumulates one guarded input frame; true when the frame completes a tick.
  bool addFrame(double inL, double inR, double derezStep);

  // Shifts the curve to take the tick's results and restarts the tick sums.
  void pushCurvePoints(double pointL, double pointR);

  // The curve at the current phase: Bezier(curveC, curveB, curveA) + curveB.
  double curve(int channel) const;

  // Index 0 is the left channel, 1 the right.
  double curveA[2] = {0.0, 0.0};  // newest tick result
  double curveB[2] = {0.0, 0.0};
  double curveC[2] = {0.0, 0.0};  // oldest
  double lastInput[2] = {0.0, 0.0};
  double tickSum[2] = {0.0, 0.0};
  double phase = 1.0;
};

// The clock from a tick on for one derezStep: the phase after each frame and
// the ticks so far, i frames after a tick (which is frame 0). After every tick
// the clock runs the same way, so a chunk that goes on from a tick reads them
// here instead of running the clock frame by frame.
struct TickPattern {
  // A chunk (512 frames) past the longest period (2001 frames at the
  // smallest step, 0.0005).
  static constexpr int kLength = 2048;

  // Rebuilds the pattern for derezStep; false when it already was for it.
  bool prepare(double derezStep) {
    if (derezStep == step) return false;
    rebuild(derezStep);
    return true;
  }
  void rebuild(double derezStep);

  double step = -1.0;
  int period = 0;  // frames from one tick to the next
  std::array<double, kLength> phase{};
  std::array<std::int32_t, kLength> index{};
};

namespace lanes {
namespace {

// The tick sum's term of each frame, (previous input + input) * derezStep:
// `previous` holds the frames before `in` (its last lane the one just before).
template <int W>
inline typename FrameLanes<W>::V tickSumTerms(typename FrameLanes<W>::V previous, typename FrameLanes<W>::V in,
                                              double derezStep) {
  return (FrameLanes<W>::shiftIn(previous, in, std::make_index_sequence<W>{}) + in) * derezStep;
}

// sums[c][i] = term[c][2i + 1] + (term[c][2i] + 0.0): the running sum,
// restarted from 0.0, of ticks two frames long, in both channels (c = 0, 1)
// a vector each a turn.
template <int W>
void pairSums(const double* const* term, int ticks, double* const* sums) {
  using L = FrameLanes<W>;
  const double* const termL = term[0];
  const double* const termR = term[1];
  double* const sumsL = sums[0];
  double* const sumsR = sums[1];
  const auto pair = [](const double* t) {
    const typename L::V lo = L::load(t), hi = L::load(t + W);
    const auto half = std::make_index_sequence<W>{};
    return L::odds(lo, hi, half) + (L::evens(lo, hi, half) + 0.0);
  };
  int i = 0;
#pragma GCC unroll 2
  for (; i + W <= ticks; i += W) {
    L::store(sumsL + i, pair(termL + 2 * i));
    L::store(sumsR + i, pair(termR + 2 * i));
  }
  for (; i < ticks; ++i) {
    sumsL[i] = termL[2 * i + 1] + (termL[2 * i] + 0.0);
    sumsR[i] = termR[2 * i + 1] + (termR[2 * i] + 0.0);
  }
}

// Lane i of a vector of ticks three frames long: its frame J's term, term
// 3i + J, from the three vectors of terms that hold the ticks' frames in
// order. Lane i's term lies in lane (3i + J) % W of vector (3i + J) / W, a
// different lane for every i (3 and W share no factor): two blends gather the
// lanes into one vector, a permute puts them in order.
template <int W, int J, std::size_t... I>
typename FrameLanes<W>::V tickFrame(const typename FrameLanes<W>::V (&in)[3], std::index_sequence<I...>) {
  constexpr int kTerm[W] = {(3 * static_cast<int>(I) + J)...};
  constexpr auto kVectorAt = [](int lane) {  // the vector whose term lands in this lane
    for (int i = 0; i < W; ++i)
      if ((3 * i + J) % W == lane) return (3 * i + J) / W;
    return 0;
  };
  const typename FrameLanes<W>::V firstTwo =
      __builtin_shufflevector(in[0], in[1], (kVectorAt(I) == 1 ? W + static_cast<int>(I) : static_cast<int>(I))...);
  const typename FrameLanes<W>::V all =
      __builtin_shufflevector(firstTwo, in[2], (kVectorAt(I) == 2 ? W + static_cast<int>(I) : static_cast<int>(I))...);
  return __builtin_shufflevector(all, all, (kTerm[I] % W)...);
}

// sums[c][i] = the running sum, restarted from 0.0, of term[c][3i] to
// term[c][3i + 2] in frame order: the sums of ticks three frames long, each
// lane one tick, in both channels a vector each a turn.
template <int W>
void tripleSums(const double* const* term, int ticks, double* const* sums) {
  using L = FrameLanes<W>;
  const double* const termL = term[0];
  const double* const termR = term[1];
  double* const sumsL = sums[0];
  double* const sumsR = sums[1];
  const auto triple = [](const double* t) {
    const typename L::V in[3] = {L::load(t), L::load(t + W), L::load(t + 2 * W)};
    const auto lanes = std::make_index_sequence<W>{};
    return tickFrame<W, 2>(in, lanes) + (tickFrame<W, 1>(in, lanes) + (tickFrame<W, 0>(in, lanes) + 0.0));
  };
  int i = 0;
  for (; i + W <= ticks; i += W) {
    L::store(sumsL + i, triple(termL + 3 * i));
    L::store(sumsR + i, triple(termR + 3 * i));
  }
  for (; i < ticks; ++i) {
    sumsL[i] = termL[3 * i + 2] + (termL[3 * i + 1] + (termL[3 * i] + 0.0));
    sumsR[i] = termR[3 * i + 2] + (termR[3 * i + 1] + (termR[3 * i] + 0.0));
  }
}

}  // namespace
}  // namespace lanes
}  // namespace solvane
