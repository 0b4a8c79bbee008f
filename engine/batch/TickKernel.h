// The batched tick stages for one vector width, included once per width by a
// file compiled for that instruction set. Everything here has internal linkage
// so that no width's code is shared with another.
#pragma once

#include <utility>

#include "engine/Lanes.h"
#include "engine/OutputCurve.h"
#include "engine/batch/TickBatch.h"

namespace solvane::batch {
namespace {

// The tick stages' vector helpers, and the stages' own mixes.
template <int W>
struct Lanes : lanes::TickLanes<W> {
  using V = typename lanes::TickLanes<W>::V;
  using lanes::TickLanes<W>::twice;

  // Result j = (x_j + x_j) - (the other five summed in increasing order); the
  // partial sums x1 + x2 + ... are shared where the grouping is the same.
  static void stageMix(const V (&x)[6], V (&r)[6]) {
    const V p2 = x[0] + x[1];
    const V p3 = p2 + x[2];
    const V p4 = p3 + x[3];
    r[5] = twice(x[5]) - (p4 + x[4]);
    r[4] = twice(x[4]) - (p4 + x[5]);
    r[3] = twice(x[3]) - ((p3 + x[4]) + x[5]);
    r[2] = twice(x[2]) - (((p2 + x[3]) + x[4]) + x[5]);
    r[1] = twice(x[1]) - ((((x[0] + x[2]) + x[3]) + x[4]) + x[5]);
    r[0] = twice(x[0]) - ((((x[1] + x[2]) + x[3]) + x[4]) + x[5]);
  }

  static V outputSum(const V (&o)[6]) {
    return (((((o[0] + o[1]) + o[2]) + o[3]) + o[4]) + o[5]) * 0.001953125;  // 2^-9
  }

  // Each early line takes the other two outputs minus its own.
  static void earlyMix(const V (&o)[3], V (&r)[3]) {
    r[0] = (o[2] + o[1]) - o[0];
    r[1] = (o[2] + o[0]) - o[1];
    r[2] = (o[1] + o[0]) - o[2];
  }
};

// One line's step for a vector of ticks: a ring reads before it stores, a
// short line stores first (it may read what this vector stores).
// Lane i of a line shorter than the vector: the value stored before this
// vector (i < m) or this vector's lane i - m.
template <int W, int M, std::size_t... I>
typename Lanes<W>::V shiftedIn(typename Lanes<W>::V before, typename Lanes<W>::V in, std::index_sequence<I...>) {
  return __builtin_shufflevector(before, in, (I < M ? I : W + I - M)...);
}

template <int W, int Id>
void stepLine(const LinePointers& lp, int t, const typename Lanes<W>::V& in, typename Lanes<W>::V& out) {
  if constexpr (!isRing(Id) && lineMaxIndex(Id) < W) {  // from registers: no load of what this vector stores
    out = shiftedIn<W, lineMaxIndex(Id)>(Lanes<W>::load(lp.write[Id] + readOffset(Id) + t), in,
                                          std::make_index_sequence<W>{});
    Lanes<W>::store(lp.write[Id] + t, in);
  } else if constexpr (isRing(Id)) {
    out = Lanes<W>::load(lp.write[Id] + readOffset(Id) + t);
    Lanes<W>::store(lp.write[Id] + t, in);
  } else {
    Lanes<W>::store(lp.write[Id] + t, in);
    out = Lanes<W>::load(lp.write[Id] + readOffset(Id) + t);
  }
}

template <int W, int Channel, int Stage>
void stepEarlyStage(const LinePointers& lp, int t, const typename Lanes<W>::V (&in)[3],
                    typename Lanes<W>::V (&out)[3]) {
  stepLine<W, earlyLine(Channel, Stage, 0)>(lp, t, in[0], out[0]);
  stepLine<W, earlyLine(Channel, Stage, 1)>(lp, t, in[1], out[1]);
  stepLine<W, earlyLine(Channel, Stage, 2)>(lp, t, in[2], out[2]);
}

template <int W, int Channel>
void earlyReflections(const LinePointers& lp, const double* in, double* er, int padded) {
  using L = Lanes<W>;
  using V = typename L::V;
  for (int t = 0; t < padded; t += W) {
    V x[3];
    x[0] = x[1] = x[2] = L::load(in + t);
    V o[3];
    stepEarlyStage<W, Channel, 0>(lp, t, x, o);
    L::earlyMix(o, x);
    stepEarlyStage<W, Channel, 1>(lp, t, x, o);
    L::earlyMix(o, x);
    stepEarlyStage<W, Channel, 2>(lp, t, x, o);
    L::store(er + t, ((o[1] + o[0]) + o[2]) * 0.125);
  }
}

// filtered(t) = (sum over k = 1..47 of history(t - k) * tap k, from 0.0) * 0.25 * sqrt(f),
// for `Group` vectors of ticks from t on.
template <int W, int Group>
void sincGroup(const TickBatchState& s, const double* now, double* filtered, int t) {
  using L = Lanes<W>;
  using V = typename L::V;
  V acc[Group] = {};
  // k = tapCount - j: the history and the taps indexed alike.
  const double* oldest = now + t - tapCount;
  const double* taps = s.reversedTaps.data();
#pragma GCC unroll 8
  for (long j = tapCount - 1; j >= 0; --j) {
    V tap;
    if constexpr (W == 2)
      tap = *reinterpret_cast<const V*>(s.pairedTaps.data() + 2 * j);  // one aligned load, no broadcast
    else
      tap = L::broadcast(taps[j]);
    for (int g = 0; g < Group; ++g) acc[g] = acc[g] + L::load(oldest + j + g * W) * tap;
  }
  const V scale = L::broadcast(s.sqrtFreq);
  for (int g = 0; g < Group; ++g) L::store(filtered + t + g * W, (acc[g] * 0.25) * scale);
}

// The batch's vectors in groups as even as the widest group allows.
template <int W>
void sinc(const TickBatchState& s, const double* history, double* filtered, int padded) {
  const double* now = history + tapCount;
  constexpr int wide = W == 2 ? 8 : 12;  // accumulators that fit the registers beside a tap and a product
  int vectors = padded / W;
  int t = 0;
  for (int groups = (vectors + wide - 1) / wide; groups > 0; --groups) {
    const int size = vectors / groups;
    [&]<int... G>(std::integer_sequence<int, G...>) {
      (void)((size == G + 1 && (sincGroup<W, G + 1>(s, now, filtered, t), true)) || ...);
    }(std::make_integer_sequence<int, wide>{});
    t += size * W;
    vectors -= size;
  }
}

// Stores a stage's inputs and reads its outputs, one vector of ticks.
template <int W, int Channel, int Stage>
void stepStage(const LinePointers& lp, int t, const typename Lanes<W>::V (&in)[6], typename Lanes<W>::V (&out)[6]) {
  [&]<int... J>(std::integer_sequence<int, J...>) {
    (stepLine<W, networkLine(Channel, Stage, J)>(lp, t, in[J], out[J]), ...);
  }(std::make_integer_sequence<int, 6>{});
}

// Stages First to Last of a channel for one vector of ticks, each stage's
// outputs mixed into the next one's inputs; `out` is the last stage's.
template <int W, int Channel, int First, int Last>
void stepStages(const LinePointers& lp, int t, typename Lanes<W>::V (&in)[6], typename Lanes<W>::V (&out)[6]) {
  stepStage<W, Channel, First>(lp, t, in, out);
  if constexpr (First < Last) {
    Lanes<W>::stageMix(out, in);
    stepStages<W, Channel, First + 1, Last>(lp, t, in, out);
  }
}

// First-stage inputs: line j takes feedback value j + 1 (the last line value
// 1, the smoothed one) of the tick before, times regenGain, plus the filtered tick.
template <int W>
void firstStageInput(const std::array<std::array<double, paddedBatch + 1>, 6>& feedback, const double* filtered,
                     double regenGain, int t, typename Lanes<W>::V (&in)[6]) {
  using L = Lanes<W>;
  const typename L::V f = L::load(filtered + t);
  for (int j = 0; j < 6; ++j) in[j] = (L::load(feedback[(j + 1) % 6].data() + t) * regenGain) + f;
}

// The mixed last-stage outputs become the other channel's feedback for the
// next tick; value 1 is stored as (x + x) + x for the smoothing that follows.
template <int W>
void storeFeedback(const typename Lanes<W>::V (&last)[6], std::array<std::array<double, paddedBatch + 1>, 6>& feedback,
                   double* tripled, int t) {
  using L = Lanes<W>;
  typename L::V f[6];
  L::stageMix(last, f);
  for (int j = 1; j < 6; ++j) L::store(feedback[j].data() + t + 1, f[j]);
  L::store(tripled + t + 1, L::twice(f[0]) + f[0]);
}

// The smoothed value 1, y = (3x + y_previous) * 0.25 one tick after another,
// for the ticks from t to t + W - 1 (slots t + 1 to t + W). The stage loops
// run it one vector ahead of the stages that read the slots, so that the
// recurrence overlaps their work and its stores are done before the load.
template <int W>
void smoothFeedback(double* value1, const double* tripled, double& y, int t) {
  for (int i = 1; i <= W; ++i) {
    y = (tripled[t + i] + y) * 0.25;
    value1[t + i] = y;
  }
}

template <int W>
void feedbackNetwork(TickBatchState& s, const LinePointers& lp, int ticks, int padded, double regenGain,
                     const double* erL, const double* erR, double earlyLevel) {
  using L = Lanes<W>;
  using V = typename L::V;
  constexpr int left = 0, right = 1;

  // Right stages 3 to 6: the third stage hands out values stored before the batch.
  for (int t = 0; t < padded; t += W) {
    V o[6], in[6];
    [&]<int... J>(std::integer_sequence<int, J...>) {
      ((o[J] = L::load(lp.write[networkLine(right, 2, J)] + readOffset(networkLine(right, 2, J)) + t)), ...);
    }(std::make_integer_sequence<int, 6>{});
    L::stageMix(o, in);
    stepStages<W, right, 3, 5>(lp, t, in, o);
    L::store(s.pointR.data() + 3 + t, lanes::curvePoint<W>(L::outputSum(o), L::load(erR + t), earlyLevel));
    storeFeedback<W>(o, s.feedbackL, s.tripledL.data(), t);
  }

  // Left stages 1 to 6.
  double smoothL = s.feedbackSmoothL;
  smoothFeedback<W>(s.feedbackL[0].data(), s.tripledL.data(), smoothL, 0);
  for (int t = 0; t < padded; t += W) {
    V o[6], in[6];
    smoothFeedback<W>(s.feedbackL[0].data(), s.tripledL.data(), smoothL, t + W);
    firstStageInput<W>(s.feedbackL, s.filteredL.data(), regenGain, t, in);
    stepStages<W, left, 0, 5>(lp, t, in, o);
    L::store(s.pointL.data() + 3 + t, lanes::curvePoint<W>(L::outputSum(o), L::load(erL + t), earlyLevel));
    storeFeedback<W>(o, s.feedbackR, s.tripledR.data(), t);
  }
  s.feedbackSmoothL = s.feedbackL[0][ticks];

  // Right stages 1 and 2; their mixed outputs enter the third stage.
  double smoothR = s.feedbackSmoothR;
  smoothFeedback<W>(s.feedbackR[0].data(), s.tripledR.data(), smoothR, 0);
  for (int t = 0; t < padded; t += W) {
    V o[6], in[6];
    smoothFeedback<W>(s.feedbackR[0].data(), s.tripledR.data(), smoothR, t + W);
    firstStageInput<W>(s.feedbackR, s.filteredR.data(), regenGain, t, in);
    stepStages<W, right, 0, 1>(lp, t, in, o);
    L::stageMix(o, in);
    for (int j = 0; j < 6; ++j) L::store(lp.write[networkLine(right, 2, j)] + t, in[j]);
  }
  s.feedbackSmoothR = s.feedbackR[0][ticks];

  for (int j = 0; j < 6; ++j) {
    s.feedbackL[j][0] = s.feedbackL[j][ticks];
    s.feedbackR[j][0] = s.feedbackR[j][ticks];
  }
}

template <int W>
void runBatch(TickBatchState& s, int ticks, double regenGain, double earlyLevel) {
  const int padded = (ticks + W - 1) / W * W;
  for (int t = ticks; t < padded; ++t) s.inL[t] = s.inR[t] = 0.0;
  LinePointers lp;
  beginBatch(s, ticks, padded, lp);

  double* erL = s.historyL.data() + tapCount;
  double* erR = s.historyR.data() + tapCount;
  earlyReflections<W, 0>(lp, s.inL.data(), erL, padded);
  earlyReflections<W, 1>(lp, s.inR.data(), erR, padded);
  sinc<W>(s, s.historyL.data(), s.filteredL.data(), padded);
  sinc<W>(s, s.historyR.data(), s.filteredR.data(), padded);
  feedbackNetwork<W>(s, lp, ticks, padded, regenGain, erL, erR, earlyLevel);
  __builtin_memmove(s.historyL.data(), s.historyL.data() + ticks, tapCount * sizeof(double));
  __builtin_memmove(s.historyR.data(), s.historyR.data() + ticks, tapCount * sizeof(double));
  endBatch(s, ticks, padded);
}

}  // namespace
}  // namespace solvane::batch
