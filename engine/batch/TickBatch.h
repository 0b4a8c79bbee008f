// The tick stages run block-wise: early reflections, sinc lowpass and the
// feedback network over a batch of up to maxBatchTicks ticks at once, with
// vector operations across ticks (each lane one tick, every value computed with
// the same operations in the same order as the per-tick components).
//
// Every delay line lives in one arena and moves with one write index: a line
// stores tick t at a fixed offset from it plus t and reads the value stored
// maxIndex ticks earlier, maxIndex slots lower. The lines lie one after the
// other, each a batch's slots above the last one's newest slot, so that no
// batch of one line stores into a slot another line (or a later tick of its
// own) still reads: no positions, wraps or mirrors per line, and the padding
// ticks of a partial last vector store into slots no real tick reads before
// it overwrites them. A line shorter than a batch reads values of the same
// batch too, so it stores first. When the index has moved a whole slide of
// slots on, the lines' slots move back to the arena's start in one copy.
//
// The feedback network's loop is cut at the right channel's third stage: none
// of its lines is shorter than 190 ticks, so within a batch of at most 190
// ticks its outputs come from values stored before the batch. A batch runs the
// right stages 3 to 6, the left stages 1 to 6, then the right stages 1 and 2,
// whose results enter the right third stage for later batches.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "engine/EarlyReflectionNetwork.h"
#include "engine/FeedbackNetwork.h"
#include "engine/SincLowpass.h"

namespace solvane::batch {

inline constexpr int maxBatchTicks = 184;  // a multiple of every width: full batches need no padding
inline constexpr int maxLanes = 8;
inline constexpr int paddedBatch = maxBatchTicks + maxLanes;
inline constexpr int tapCount = SincLowpass::tapCount;

// Every line of both networks has an id: the early reflection lines first,
// then the feedback network's, each [channel][stage][line]; their lengths
// come from the networks' grids.
inline constexpr int earlyLineCount = 18, networkLineCount = 72;
constexpr int earlyLine(int channel, int stage, int line) { return (channel * 3 + stage) * 3 + line; }
constexpr int networkLine(int channel, int stage, int line) {
  return earlyLineCount + (channel * 6 + stage) * 6 + line;
}
constexpr std::int32_t lineMaxIndex(int id) {
  if (id < earlyLineCount) return earlyMaxIndex(id / 9, id / 3 % 3, id % 3);
  id -= earlyLineCount;
  return networkMaxIndex(id / 36, id / 6 % 6, id % 6);
}
inline constexpr int lineCount = earlyLineCount + networkLineCount;
// A long line reads only values stored before the batch.
constexpr bool isLong(int id) { return lineMaxIndex(id) >= maxBatchTicks; }

// Offsets from the write index: where each line stores, and the arena's
// slots that one index's lines span (the lowest offset a line reads is 0).
struct LineLayout {
  std::array<std::int32_t, lineCount> offset{};
  std::int32_t span = 0;
};
constexpr LineLayout makeLayout() {
  LineLayout layout;
  std::int32_t bottom = 0;  // the line's oldest slot
  for (int id = 0; id < lineCount; ++id) {
    layout.offset[id] = bottom + lineMaxIndex(id);
    bottom = layout.offset[id] + paddedBatch;
  }
  layout.span = bottom;
  return layout;
}
inline constexpr LineLayout lineLayout = makeLayout();
// The write index runs this many slots before the lines move back.
inline constexpr std::int32_t slideSlots = 1 << 15;

static_assert(
    [] {
      for (int j = 0; j < 6; ++j)
        if (networkMaxIndex(1, 2, j) < maxBatchTicks) return false;
      return true;
    }(),
    "a batch may not be longer than the right third stage's shortest line");

// The persistent state of the batched stages plus the batch's working arrays.
struct TickBatchState {
  std::array<double, lineLayout.span + slideSlots> lines{};
  std::int32_t position = 0;  // the write index: where the next tick's values go

  // Sinc history in time order: the tapCount values before the batch, then the
  // batch's early reflections.
  std::array<double, tapCount + paddedBatch> historyL{}, historyR{};
  std::array<double, tapCount> reversedTaps{};                // tap k in slot tapCount - k, the oldest value's first
  alignas(16) std::array<double, 2 * tapCount> pairedTaps{};  // each reversed tap twice: a two-lane vector
  double sqrtFreq = 0.0;
  // The taps for sincFreq as the sinc kernel reads them.
  void prepareSinc(double sincFreq) {
    double taps[tapCount];
    buildSincTaps(sincFreq, taps);
    for (int j = 0; j < tapCount; ++j) {
      reversedTaps[j] = taps[tapCount - 1 - j];
      pairedTaps[2 * j] = pairedTaps[2 * j + 1] = reversedTaps[j];
    }
    sqrtFreq = std::sqrt(sincFreq);
  }

  // Feedback values per line: slot 0 holds those of the tick before the batch,
  // slot t + 1 those made at the batch's tick t (value 1's smoothing runs a
  // vector past the batch, into the last maxLanes slots).
  std::array<std::array<double, paddedBatch + 1>, 6> feedbackL{}, feedbackR{};
  double feedbackSmoothL = 0.0, feedbackSmoothR = 0.0;

  // Working arrays of one batch (their contents don't outlive it).
  std::array<double, paddedBatch> inL{}, inR{};  // predelayed tick sums
  std::array<double, paddedBatch> filteredL{}, filteredR{};
  std::array<double, paddedBatch + 1> tripledL{}, tripledR{};  // (x + x) + x of the smoothed value, per slot
  // The batch's curve points from slot 3 on; slots 0 to 2 are the caller's
  // (the three points before the batch).
  std::array<double, 3 + paddedBatch> pointL{}, pointR{};
};

// Runs `ticks` (1..maxBatchTicks) ticks from inL/inR into pointL/pointR.
using TickBatchKernel = void (*)(TickBatchState& s, int ticks, double regenGain, double earlyLevel);

// Kernels by vector width in doubles; null where the build or processor lacks it.
TickBatchKernel kernelForLanes(int lanes);
// Kernels for 2, 4 or 8 lanes built for the baseline instruction set, so that
// any processor runs them (slowly for 4 and 8): they check the wide kernels'
// schedule where the wide instructions are missing.
TickBatchKernel portableKernel(int lanes);
// The widest width the processor runs (2, 4 or 8).
int widestLanes();

// Each tick stage's batch alone, as the batch kernel runs it, to check a width
// against the stage's rule: the early reflections of inL/inR into historyL/R
// from slot tapCount on; the sinc lowpass of historyL/R into filteredL/R,
// keeping the last tapCount values; the feedback network of filteredL/R, with
// the early reflections in historyL/R from slot tapCount on, into pointL/R
// from slot 3 on. Each is for a state that runs only that stage.
struct TickStageKernels {
  void (*early)(TickBatchState& s, int ticks);
  void (*sinc)(TickBatchState& s, int ticks);
  void (*network)(TickBatchState& s, int ticks, double regenGain, double earlyLevel);
};
// By width, as kernelForLanes and portableKernel.
TickStageKernels tickStageKernelsForLanes(int lanes);
TickStageKernels portableTickStageKernels(int lanes);

// Where every line stores the batch's first tick; it reads maxIndex slots lower.
struct LinePointers {
  double* base;
  double* write(int id) const { return base + lineLayout.offset[id]; }
};
constexpr std::int32_t readOffset(int id) { return -lineMaxIndex(id); }

// Before a batch: moves the lines back to the arena's start where the index
// has run its slide, and gives the pointers.
void beginBatch(TickBatchState& s, LinePointers& p);
// After a batch of `ticks` ticks: advances the index.
inline void endBatch(TickBatchState& s, int ticks) { s.position += ticks; }

}  // namespace solvane::batch
