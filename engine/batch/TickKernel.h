// The batched tick stages for one vector width, included once per width by a
// file compiled for that instruction set. Everything here has internal linkage
// so that no width's code is shared with another.
#pragma once

#include <bit>
#include <cstdint>
#include <utility>

#include "engine/EarlyReflectionNetwork.h"
#include "engine/FeedbackNetwork.h"
#include "engine/Lanes.h"
#include "engine/OutputCurve.h"
#include "engine/SincLowpass.h"
#include "engine/batch/TickBatch.h"

namespace solvane::batch {
namespace {

template <int W>
using Lanes = lanes::TickLanes<W>;

// Where a batch's vectors go in the lines: every lane stored, those past the
// batch into slots already read (TickBatch.h).
struct WholeVectors : LinePointers {
  template <int W>
  void store(double* to, typename Lanes<W>::V v) const {
    Lanes<W>::store(to, v);
  }
};

// One line's step for a vector of ticks: a long line reads before it stores, a
// short line stores first (it may read what this vector stores).
// Lane i of a line shorter than the vector: the value stored before this
// vector (i < m) or this vector's lane i - m.
template <int W, int M, std::size_t... I>
typename Lanes<W>::V shiftedIn(typename Lanes<W>::V before, typename Lanes<W>::V in, std::index_sequence<I...>) {
  return __builtin_shufflevector(before, in, (I < M ? I : W + I - M)...);
}

template <int W, int Id>
void stepLine(const auto& lp, int t, const typename Lanes<W>::V& in, typename Lanes<W>::V& out) {
  if constexpr (!isLong(Id) && lineMaxIndex(Id) < W) {  // from registers: no load of what this vector stores
    out = shiftedIn<W, lineMaxIndex(Id)>(Lanes<W>::load(lp.write(Id) + readOffset(Id) + t), in,
                                         std::make_index_sequence<W>{});
    lp.template store<W>(lp.write(Id) + t, in);
  } else if constexpr (isLong(Id)) {
    out = Lanes<W>::load(lp.write(Id) + readOffset(Id) + t);
    lp.template store<W>(lp.write(Id) + t, in);
  } else {
    lp.template store<W>(lp.write(Id) + t, in);
    out = Lanes<W>::load(lp.write(Id) + readOffset(Id) + t);
  }
}

template <int W, int Channel, int Stage>
void stepEarlyStage(const auto& lp, int t, const typename Lanes<W>::V (&in)[3], typename Lanes<W>::V (&out)[3]) {
  stepLine<W, earlyLine(Channel, Stage, 0)>(lp, t, in[0], out[0]);
  stepLine<W, earlyLine(Channel, Stage, 1)>(lp, t, in[1], out[1]);
  stepLine<W, earlyLine(Channel, Stage, 2)>(lp, t, in[2], out[2]);
}

template <int W, int Channel>
void earlyReflections(const auto& lp, const double* in, double* er, int padded) {
  using L = Lanes<W>;
  using V = typename L::V;
  for (int t = 0; t < padded; t += W) {
    V x[3];
    x[0] = x[1] = x[2] = L::load(in + t);
    V o[3];
    stepEarlyStage<W, Channel, 0>(lp, t, x, o);
    lanes::earlyMix<W>(o, x);
    stepEarlyStage<W, Channel, 1>(lp, t, x, o);
    lanes::earlyMix<W>(o, x);
    stepEarlyStage<W, Channel, 2>(lp, t, x, o);
    L::store(er + t, lanes::earlyOutput<W>(o));
  }
}

// Stores a stage's inputs and reads its outputs, one vector of ticks.
template <int W, int Channel, int Stage>
void stepStage(const auto& lp, int t, const typename Lanes<W>::V (&in)[6], typename Lanes<W>::V (&out)[6]) {
  [&]<int... J>(std::integer_sequence<int, J...>) {
    (stepLine<W, networkLine(Channel, Stage, J)>(lp, t, in[J], out[J]), ...);
  }
  (std::make_integer_sequence<int, 6>{});
}

// A stage's outputs mixed into the inputs of stage Stage, each stored as soon
// as it is made (for lines no shorter than a vector, whose outputs are stored
// before it).
template <int W, int Channel, int Stage>
void storeMixed(const auto& lp, int t, const typename Lanes<W>::V (&out)[6]) {
  lanes::stageMixEach<W>(out, [&](auto j, typename Lanes<W>::V v) {
    static_assert(lineMaxIndex(networkLine(Channel, Stage, j)) >= W);
    lp.template store<W>(lp.write(networkLine(Channel, Stage, j)) + t, v);
  });
}

// With two lanes in eight registers the mixed values are stored as they are
// made (fewer spills); elsewhere the compiler does better with all six at hand.
inline constexpr bool kStoreAsMixed = lanes::kVectorRegisters == 8;

// The outputs of the stage before First mixed into First's inputs, and so on
// to stage Last; `out` becomes the last stage's outputs.
template <int W, int Channel, int First, int Last>
void mixThroughStages(const auto& lp, int t, typename Lanes<W>::V (&in)[6], typename Lanes<W>::V (&out)[6]) {
  if constexpr (W == 2 && kStoreAsMixed) {
    storeMixed<W, Channel, First>(lp, t, out);
    [&]<int... J>(std::integer_sequence<int, J...>) {
      ((out[J] =
            Lanes<W>::load(lp.write(networkLine(Channel, First, J)) + readOffset(networkLine(Channel, First, J)) + t)),
       ...);
    }
    (std::make_integer_sequence<int, 6>{});
  } else {
    lanes::stageMix<W>(out, in);
    stepStage<W, Channel, First>(lp, t, in, out);
  }
  if constexpr (First < Last) mixThroughStages<W, Channel, First + 1, Last>(lp, t, in, out);
}

// Stages First to Last of a channel for one vector of ticks, each stage's
// outputs mixed into the next one's inputs; `out` is the last stage's.
template <int W, int Channel, int First, int Last>
void stepStages(const auto& lp, int t, typename Lanes<W>::V (&in)[6], typename Lanes<W>::V (&out)[6]) {
  stepStage<W, Channel, First>(lp, t, in, out);
  if constexpr (First < Last) mixThroughStages<W, Channel, First + 1, Last>(lp, t, in, out);
}

template <int W>
void feedbackNetwork(TickBatchState& s, const auto& lp, int padded, double regenGain, const double* erL,
                     const double* erR, double earlyLevel) {
  using L = Lanes<W>;
  using V = typename L::V;
  constexpr int kLeft = 0, kRight = 1;

  // Right stages 3 to 6: the third stage hands out values stored before the batch.
  for (int t = 0; t < padded; t += W) {
    V o[6], in[6];
    [&]<int... J>(std::integer_sequence<int, J...>) {
      ((o[J] = L::load(lp.write(networkLine(kRight, 2, J)) + readOffset(networkLine(kRight, 2, J)) + t)), ...);
    }
    (std::make_integer_sequence<int, 6>{});
    mixThroughStages<W, kRight, 3, 5>(lp, t, in, o);
    L::store(s.batchPointsR() + t, lanes::curvePoint<W>(lanes::outputSum<W>(o), L::load(erR + t), earlyLevel));
    lanes::storeFeedback<W>(o, s.feedbackL, s.tripledL.data(), t);
  }

  // Left stages 1 to 6.
  double smoothL = s.feedbackL[0][0];
  lanes::smoothFeedback<W>(s.feedbackL[0].data(), s.tripledL.data(), smoothL, 0);
  for (int t = 0; t < padded; t += W) {
    V o[6], in[6];
    lanes::smoothFeedback<W>(s.feedbackL[0].data(), s.tripledL.data(), smoothL, t + W);
    lanes::firstStageInput<W>(s.feedbackL, s.filteredL.data(), regenGain, t, in);
    stepStages<W, kLeft, 0, 5>(lp, t, in, o);
    L::store(s.batchPointsL() + t, lanes::curvePoint<W>(lanes::outputSum<W>(o), L::load(erL + t), earlyLevel));
    lanes::storeFeedback<W>(o, s.feedbackR, s.tripledR.data(), t);
  }

  // Right stages 1 and 2; their mixed outputs enter the third stage.
  double smoothR = s.feedbackR[0][0];
  lanes::smoothFeedback<W>(s.feedbackR[0].data(), s.tripledR.data(), smoothR, 0);
  for (int t = 0; t < padded; t += W) {
    V o[6], in[6];
    lanes::smoothFeedback<W>(s.feedbackR[0].data(), s.tripledR.data(), smoothR, t + W);
    lanes::firstStageInput<W>(s.feedbackR, s.filteredR.data(), regenGain, t, in);
    stepStages<W, kRight, 0, 1>(lp, t, in, o);
    if constexpr (W == 2 && kStoreAsMixed) {
      storeMixed<W, kRight, 2>(lp, t, o);
    } else {
      lanes::stageMix<W>(o, in);
      for (int j = 0; j < 6; ++j) lp.template store<W>(lp.write(networkLine(kRight, 2, j)) + t, in[j]);
    }
  }
}

// After a batch that has run to slot `end`: the feedback values of slot
// `kept` (end - W < kept <= end) and of the W - 1 slots before it move to
// slot 0 and the spare slots before it. They lie in the last vector the
// batch stored, which is read whole (a load its store can forward).
template <int W>
void keepFeedback(TickBatchState& s, int kept, int end) {
  for (auto* lines : {&s.feedbackL, &s.feedbackR})
    for (auto& line : *lines)
      Lanes<W>::store(line.data() + end - W + 1 - kept, Lanes<W>::load(line.data() + end - W + 1));
}

// The early reflections' first stores of the ticks run ahead that are now
// due (`ticks` of them), from their inputs.
inline void storeAheadInputs(const TickBatchState& s, const LinePointers& lp, int ticks) {
  for (int t = 0; t < ticks; ++t)
    for (int j = 0; j < 3; ++j) {
      lp.write(earlyLine(0, 0, j))[t] = s.inL[t];
      lp.write(earlyLine(1, 0, j))[t] = s.inR[t];
    }
}

// The input of the lanes past a batch: one vector of zeros from its end
// covers them (without a call to memset); nothing past the last vector is read.
template <int W>
void zeroPastBatch(TickBatchState& s, int ticks) {
  static_assert(kPaddedBatch >= kMaxBatchTicks + W, "room for a vector past the batch");
  const typename Lanes<W>::V zero = {};
  Lanes<W>::store(s.inL.data() + ticks, zero);
  Lanes<W>::store(s.inR.data() + ticks, zero);
}

// A batch: the ticks already run ahead, then whole vectors from there; the
// lanes past the batch run on zero input and are kept as ticks run ahead
// (only their early reflections' first stores, of that zero, are wrong, and
// they are stored again when their inputs come). They are run again where
// the controls they ran with have changed. The vectors see the ticks from
// the first one not yet run as their slot 0: the lines' pointers, the early
// reflections and the points move on by the ticks run ahead, and slot 0 of
// the feedback values is always the last tick run's.
template <int W>
void runBatch(TickBatchState& s, int ticks, double regenGain, double earlyLevel) {
  zeroPastBatch<W>(s, ticks);
  WholeVectors lp;
  beginBatch(s, lp);
  beginHistory(s);
  if (s.ahead > 0) {
    if (std::bit_cast<std::uint64_t>(regenGain) == std::bit_cast<std::uint64_t>(s.aheadRegenGain) &&
        std::bit_cast<std::uint64_t>(earlyLevel) == std::bit_cast<std::uint64_t>(s.aheadEarlyLevel))
      storeAheadInputs(s, lp, s.ahead < ticks ? s.ahead : ticks);
    else s.dropAhead();
  }
  const int ahead = s.ahead;
  if (ahead < ticks) {
    const int padded = (ticks - ahead + W - 1) / W * W;
    lp.base += ahead;
    double* historyL = s.historyL.data() + s.historyStart + ahead;
    double* historyR = s.historyR.data() + s.historyStart + ahead;
    earlyReflections<W, 0>(lp, s.inL.data() + ahead, historyL + kTapCount, padded);
    earlyReflections<W, 1>(lp, s.inR.data() + ahead, historyR + kTapCount, padded);
    lanes::sinc<W>(s, historyL, historyR, s.filteredL.data(), s.filteredR.data(), padded);
    feedbackNetwork<W>(s, lp, padded, regenGain, historyL + kTapCount, historyR + kTapCount, earlyLevel);
    keepFeedback<W>(s, padded, padded);
    s.ahead = ahead + padded - ticks;
  } else {
    s.ahead = ahead - ticks;
  }
  s.historyStart += ticks;
  s.aheadRegenGain = regenGain, s.aheadEarlyLevel = earlyLevel;
  endBatch(s, ticks);
}

// Each stage's batch alone, as runBatch runs it; instantiated only in the
// TickStages files, so that the engine's kernels keep their one caller per
// stage (and the compiler's inlining of it).
template <int W>
void earlyBatch(TickBatchState& s, int ticks) {
  const int padded = (ticks + W - 1) / W * W;
  zeroPastBatch<W>(s, ticks);
  WholeVectors lp;
  beginBatch(s, lp);
  earlyReflections<W, 0>(lp, s.inL.data(), s.historyL.data() + kTapCount, padded);
  earlyReflections<W, 1>(lp, s.inR.data(), s.historyR.data() + kTapCount, padded);
  endBatch(s, ticks);
}

template <int W>
void sincBatch(TickBatchState& s, int ticks) {
  const int padded = (ticks + W - 1) / W * W;
  lanes::sinc<W>(s, s.historyL.data(), s.historyR.data(), s.filteredL.data(), s.filteredR.data(), padded);
  __builtin_memmove(s.historyL.data(), s.historyL.data() + ticks, kTapCount * sizeof(double));
  __builtin_memmove(s.historyR.data(), s.historyR.data() + ticks, kTapCount * sizeof(double));
}

template <int W>
void networkBatch(TickBatchState& s, int ticks, double regenGain, double earlyLevel) {
  const int padded = (ticks + W - 1) / W * W;
  WholeVectors lp;
  beginBatch(s, lp);
  feedbackNetwork<W>(s, lp, padded, regenGain, s.historyL.data() + kTapCount, s.historyR.data() + kTapCount,
                     earlyLevel);
  keepFeedback<W>(s, ticks, padded);
  endBatch(s, ticks);
}

template <int W>
constexpr TickStageKernels tickStageKernels() {
  return {earlyBatch<W>, sincBatch<W>, networkBatch<W>};
}

}  // namespace
}  // namespace solvane::batch
