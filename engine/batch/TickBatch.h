// The tick stages run block-wise: early reflections, sinc lowpass and the
// feedback network over a batch of up to maxBatchTicks ticks at once, with
// vector operations across ticks (each lane one tick, every value computed with
// the same operations in the same order as the per-tick components).
//
// A batch stores and reads contiguous runs of every delay line. A line at
// least one batch long is a ring of maxIndex + 1 slots followed by a mirror of
// its first slots: the batch stores from the line's position on and reads from
// the slot after it, running on into the mirror past the ring's end. Before a
// batch the part of the mirror it will read is brought up to date from the
// ring's start, after it the values stored into the mirror move to the ring's
// start (which leaves that part of the mirror up to date). Such a
// line hands out only values stored before the batch, so each vector of ticks
// reads before it stores; the padding ticks of a partial last vector overwrite
// the ring's next slots, which are kept and put back. A shorter line slides: it stores at its position and
// reads maxIndex slots earlier (values of the same batch too, so it stores
// first); when its window is used up, its newest maxIndex values move to the
// front.
//
// The feedback network's loop is cut at the right channel's third stage: none
// of its lines is shorter than 190 ticks, so within a batch of at most 190
// ticks its outputs come from values stored before the batch. A batch runs the
// right stages 3 to 6, the left stages 1 to 6, then the right stages 1 and 2,
// whose results enter the right third stage for later batches.
#pragma once

#include <array>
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
constexpr bool isRing(int id) { return lineMaxIndex(id) >= maxBatchTicks; }
constexpr std::int32_t lineSlots(int id) {
  return isRing(id) ? lineMaxIndex(id) + 1 + paddedBatch + maxLanes : lineMaxIndex(id) + 2 * paddedBatch;
}

struct LineLayout {
  std::array<std::int32_t, lineCount> offset{}, maxIndex{}, slots{};
  std::int32_t total = 0;
};
constexpr LineLayout makeLayout() {
  LineLayout layout;
  for (int id = 0; id < lineCount; ++id) {
    layout.offset[id] = layout.total;
    layout.maxIndex[id] = lineMaxIndex(id);
    layout.slots[id] = lineSlots(id);
    layout.total += lineSlots(id);
  }
  return layout;
}
constexpr std::array<std::int32_t, lineCount> startPositions() {
  std::array<std::int32_t, lineCount> p{};
  for (int id = 0; id < lineCount; ++id) p[id] = isRing(id) ? 0 : lineMaxIndex(id);
  return p;
}
inline constexpr LineLayout lineLayout = makeLayout();

static_assert([] {
  for (int j = 0; j < 6; ++j)
    if (networkMaxIndex(1, 2, j) < maxBatchTicks) return false;
  return true;
}(), "a batch may not be longer than the right third stage's shortest line");

// The persistent state of the batched stages plus the batch's working arrays.
struct TickBatchState {
  std::array<double, lineLayout.total> lines{};
  std::array<std::int32_t, lineCount> position = startPositions();  // slot the next tick stores
  // How many of a ring's first slots its mirror holds as they are.
  // Stores run from position on, so that part stays up to date until the
  // next wrap.
  std::array<std::int32_t, lineCount> mirrorCurrent{};
  // A ring's slots after the batch's last store, kept while the padding ticks
  // of a partial vector overwrite them.
  std::array<std::array<double, maxLanes>, lineCount> kept{};

  // Sinc history in time order: the tapCount values before the batch, then the
  // batch's early reflections.
  std::array<double, tapCount + paddedBatch> historyL{}, historyR{};
  std::array<double, tapCount> reversedTaps{};  // tap k in slot tapCount - k, the oldest value's first
  alignas(16) std::array<double, 2 * tapCount> pairedTaps{};  // each reversed tap twice: a two-lane vector
  double sqrtFreq = 0.0;

  // Feedback values per line: slot 0 holds those of the tick before the batch,
  // slot t + 1 those made at the batch's tick t (value 1's smoothing runs a
  // vector past the batch, into the last maxLanes slots).
  std::array<std::array<double, paddedBatch + 1>, 6> feedbackL{}, feedbackR{};
  double feedbackSmoothL = 0.0, feedbackSmoothR = 0.0;

  // Working arrays of one batch (their contents don't outlive it).
  std::array<double, paddedBatch> inL{}, inR{};          // predelayed tick sums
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

// Where every line stores the batch's first tick. A ring reads one slot
// later, a short line maxIndex slots earlier (readOffset).
struct LinePointers {
  double* write[lineCount];
};
constexpr std::int32_t readOffset(int id) { return isRing(id) ? 1 : -lineMaxIndex(id); }

// Before a batch of `ticks` ticks run as `padded` (a multiple of the vector
// width): fills the mirrors it reads, keeps what its padding overwrites, slides
// the short lines back where needed, and gives the pointers.
void beginBatch(TickBatchState& s, int ticks, int padded, LinePointers& p);
// After it: restores what the padding overwrote, moves the mirrors' new values
// to the rings' starts and advances every line.
void endBatch(TickBatchState& s, int ticks, int padded);

}  // namespace solvane::batch
