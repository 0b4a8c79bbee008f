// The tick stages run block-wise: early reflections, sinc lowpass and the
// feedback network over a batch of up to kMaxBatchTicks ticks at once, with
// vector operations across ticks (each lane one tick, every value computed with
// the same operations in the same order as the per-tick components).
//
// Every delay line lives in one arena and moves with one write index: a line
// stores tick t at a fixed offset from it plus t and reads the value stored
// maxIndex ticks earlier, maxIndex slots lower. The lines lie one on top of
// the other: a line stores each tick into the slot its upper neighbour has
// just read, still in the first-level cache, so that each line costs one
// stream of cold reads and the arena holds nothing but the lines' values.
// That needs the upper neighbour to read each slot before the lower line
// stores into it: in an earlier pass over the batch, or earlier in the same
// vector of ticks of the same pass. The arena therefore holds the lines in
// the reverse order in which the passes and, within a pass, each vector's
// steps store them. Between a line's store slots and its upper neighbour's
// oldest slot lie kLineGap slots, so that a line stores each tick into the
// slot its neighbour read kLineGap ticks before: a batch that is not a whole
// number of vectors runs its last vector whole, and the lanes past the batch
// store only into slots already read. Those lanes are the next ticks, run
// ahead: a tick's input enters only the early reflections' first stores,
// which nothing reads for 250 ticks, so all else they compute is right
// without it; the next batch makes those stores and starts after them (or
// runs them again where their controls changed). A line
// shorter than a batch reads values of the same batch too, so it stores
// first. The arena (LineArena.h) lets the index run on for ever: where its
// pages are mapped twice it wraps around at no cost, elsewhere the lines'
// slots move back to its start in one copy once it has moved kSlideSlots on.
//
// The feedback network's loop is cut at the right channel's third stage: none
// of its lines is shorter than 190 ticks, so within a batch of at most 190
// ticks its outputs come from values stored before the batch. A batch runs the
// right stages 3 to 6, the left stages 1 to 6, then the right stages 1 and 2,
// whose results enter the right third stage for later batches.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "engine/EarlyReflectionNetwork.h"
#include "engine/FeedbackNetwork.h"
#include "engine/SincLowpass.h"
#include "engine/batch/FramePass.h"
#include "engine/batch/LineArena.h"

namespace solvane::batch {

inline constexpr int kMaxBatchTicks = 184;  // a multiple of every width: full batches need no padding
inline constexpr int kMaxLanes = 8;
// A batch's slots: the ticks run ahead before it, its own, and a vector past them.
inline constexpr int kPaddedBatch = kMaxBatchTicks + 2 * kMaxLanes;
inline constexpr int kTapCount = SincLowpass::kTapCount;
// The batch's arrays start on cache lines on 64-bit builds, where the
// 8-lane loads then split fewer lines (2 % less time at block 16 on
// AVX-512); on 32-bit x86 the same alignment cost the SSE2 path more
// instructions than it saved, so they keep a double's.
inline constexpr std::size_t kArrayAlignment = sizeof(void*) == 8 ? 64 : alignof(double);

// Every line of both networks has an id: the early reflection lines first,
// then the feedback network's, each [channel][stage][line]; their lengths
// come from the networks' grids.
inline constexpr int kEarlyLineCount = 18, kNetworkLineCount = 72;
constexpr int earlyLine(int channel, int stage, int line) { return (channel * 3 + stage) * 3 + line; }
constexpr int networkLine(int channel, int stage, int line) {
  return kEarlyLineCount + (channel * 6 + stage) * 6 + line;
}
constexpr std::int32_t lineMaxIndex(int id) {
  if (id < kEarlyLineCount) return earlyMaxIndex(id / 9, id / 3 % 3, id % 3);
  id -= kEarlyLineCount;
  return networkMaxIndex(id / 36, id / 6 % 6, id % 6);
}
inline constexpr int kLineCount = kEarlyLineCount + kNetworkLineCount;
// A long line reads only values stored before the batch.
constexpr bool isLong(int id) { return lineMaxIndex(id) >= kMaxBatchTicks; }

// The passes of a batch over the lines, in the order they run: a line is read
// in one pass and stored in the same or a later one. Within a pass, each
// vector of ticks steps the lines in increasing id.
enum Pass { kEarlyLeft, kEarlyRight, kRightLate, kLeft, kRightEarly };
constexpr Pass readPass(int id) {
  if (id < kEarlyLineCount) return id < 9 ? kEarlyLeft : kEarlyRight;
  const int channel = (id - kEarlyLineCount) / 36, stage = (id - kEarlyLineCount) / 6 % 6;
  return channel == 0 ? kLeft : stage >= 2 ? kRightLate : kRightEarly;
}
// The right third stage's inputs are stored by the pass of the stages before
// it, after that pass has read them (first, before the fourth stage's steps).
constexpr Pass storePass(int id) {
  const int network = id - kEarlyLineCount;
  return network >= 36 && network / 6 % 6 == 2 ? kRightEarly : readPass(id);
}

// The gap above each line: a vector's lanes past the batch, and on 32-bit
// x86 the two-lane network's stores of all six lines of a stage before it
// reads them (fewer spills in eight registers), need no more.
inline constexpr std::int32_t kLineGap = kMaxLanes - 1;

// Offsets from the write index: where each line stores, and the arena's
// slots that one index's lines span (the lowest offset a line reads is 0).
struct LineLayout {
  std::array<std::int32_t, kLineCount> offset{};
  std::int32_t span = 0;
};
constexpr LineLayout makeLayout() {
  LineLayout layout;
  std::int32_t bottom = 0;  // the next line's oldest slot
  int below = -1;
  const auto place = [&](int first, int end) {  // the lines first..end - 1, the last one lowest
    for (int id = end - 1; id >= first; --id) {
      if (below >= 0) bottom += kLineGap;
      layout.offset[id] = bottom + lineMaxIndex(id);
      bottom = layout.offset[id];
      below = id;
    }
  };
  // Lowest first: the lines stored by the last pass, the right third stage
  // (read by the right's later stages, stored by its earlier ones) with the
  // later ones.
  place(kEarlyLineCount + 36, kEarlyLineCount + 48);  // right stages 1 and 2
  place(kEarlyLineCount, kEarlyLineCount + 36);       // left stages 1 to 6
  place(kEarlyLineCount + 48, kLineCount);            // right stages 3 to 6
  place(9, kEarlyLineCount);                          // early right
  place(0, 9);                                        // early left
  layout.span = bottom;
  return layout;
}
inline constexpr LineLayout kLineLayout = makeLayout();
static_assert(
    [] {
      // Each line's upper neighbour (the line whose oldest slot is its store
      // offset plus the gap) reads each slot before the line stores into it,
      // even with no gap; the lines and gaps fill the span.
      std::int32_t slots = 0;
      for (int lower = 0; lower < kLineCount; ++lower) {
        slots += lineMaxIndex(lower);
        for (int upper = 0; upper < kLineCount; ++upper) {
          const std::int32_t gap = kLineGap;
          if (kLineLayout.offset[upper] - lineMaxIndex(upper) != kLineLayout.offset[lower] + gap) continue;
          const bool earlierPass = readPass(upper) < storePass(lower);
          const bool earlierStep = readPass(upper) == storePass(lower) && upper < lower;
          if (!earlierPass && !earlierStep) return false;
          slots += gap;
        }
      }
      return slots == kLineLayout.span;
    }(),
    "a line stores only into slots its upper neighbour has read");
// Where the arena is a plain buffer, the write index runs this many slots
// before the lines move back.
inline constexpr std::int32_t kSlideSlots = 1 << 15;

static_assert(
    [] {
      for (int j = 0; j < 6; ++j)
        if (networkMaxIndex(1, 2, j) < kMaxBatchTicks) return false;
      return true;
    }(),
    "a batch may not be longer than the right third stage's shortest line");

// The persistent state of the batched stages plus the batch's working arrays.
struct TickBatchState {
  LineArena lines{kLineLayout.span, kPaddedBatch, kSlideSlots};  // and the write index: where the next tick goes

  // Sinc history in time order from slot historyStart: the kTapCount values
  // before the batch, then the batch's early reflections. The window moves on
  // by each batch's ticks and back to slot 0 only when a batch would run past
  // the end (beginHistory), every few hundred ticks. Few slots keep the
  // cache lines it passes through few: with many instances a larger window
  // cost more time than its rarer moves saved. The stage kernels alone keep
  // it at slot 0.
  static constexpr int kHistorySlots = 512;
  std::array<double, kHistorySlots> historyL{}, historyR{};
  std::int32_t historyStart = 0;
  std::array<double, kTapCount> reversedTaps{};                // tap k in slot kTapCount - k, the oldest value's first
  alignas(16) std::array<double, 2 * kTapCount> pairedTaps{};  // each reversed tap twice: a two-lane vector
  double sqrtFreq = 0.0;
  // The taps for sincFreq as the sinc kernel reads them.
  void prepareSinc(double sincFreq) {
    double taps[kTapCount];
    buildSincTaps(sincFreq, taps);
    for (int j = 0; j < kTapCount; ++j) {
      reversedTaps[j] = taps[kTapCount - 1 - j];
      pairedTaps[2 * j] = pairedTaps[2 * j + 1] = reversedTaps[j];
    }
    sqrtFreq = std::sqrt(sincFreq);
    dropAhead();  // run with the taps before
  }

  // Feedback values per line: slot 0 holds those of the last tick run (the
  // one before the batch's first vector), slot t + 1 those made at the
  // batch's tick t (value 1's smoothing runs a vector past the batch, into
  // the last kMaxLanes slots). Value 1 is kept smoothed: its slot t is the
  // smoothing's state at tick t.
  struct FeedbackSlots {
    // kMaxLanes slots before slot 0: keepFeedback's vector starts there, and
    // they keep the values of the ticks before the last one run.
    alignas(kArrayAlignment) std::array<double, kMaxLanes + kPaddedBatch + 1> values{};
    double* data() { return values.data() + kMaxLanes; }
    const double* data() const { return values.data() + kMaxLanes; }
    double& operator[](int slot) { return data()[slot]; }
  };
  std::array<FeedbackSlots, 6> feedbackL{}, feedbackR{};

  // The ticks after the last batch already run, with these controls, by its
  // last vector's lanes past it: all of their work but the early
  // reflections' first stores, which need their inputs (none of their
  // results reads those stores for 250 ticks). Their points, stores and
  // feedback values lie where the next batch's first ticks' go. (The only
  // stores of theirs above the lines' live slots, the topmost line's, are
  // among those stored again, so a plain arena's move back may drop them.)
  std::int32_t ahead = 0;
  double aheadRegenGain = 0.0, aheadEarlyLevel = 0.0;
  // Back to the last tick that was due, for the ticks run ahead to run
  // again: its feedback values lie `ahead` slots before slot 0.
  void dropAhead() {
    for (auto* lines : {&feedbackL, &feedbackR})
      for (auto& line : *lines) line[0] = line[-ahead];
    ahead = 0;
  }

  // Working arrays of one batch (their contents don't outlive it).
  alignas(kArrayAlignment) std::array<double, kPaddedBatch> inL{}, inR{};  // predelayed tick sums
  alignas(kArrayAlignment) std::array<double, kPaddedBatch> filteredL{}, filteredR{};
  // (x + x) + x of the smoothed value, per slot.
  alignas(kArrayAlignment) std::array<double, kPaddedBatch + 1> tripledL{}, tripledR{};
  // The curve points from slot historyStart on: the three before the batch
  // (the caller's), then each tick's from the batch's first on, then
  // kFramePadding readable slots. They move with the sinc history's window
  // (beginHistory), instead of being copied to the front after every chunk.
  static constexpr int kPointSlots = kHistorySlots - kTapCount + 3 + kFramePadding;
  std::array<double, kPointSlots> pointL{}, pointR{};
  // The points of the batch's first tick not yet run on.
  double* batchPointsL() { return pointL.data() + historyStart + 3 + ahead; }
  double* batchPointsR() { return pointR.data() + historyStart + 3 + ahead; }

  // Every member back to its starting value, the lines' arena in place. A
  // member added above is added here too.
  void clear() {
    lines.clear();
    for (auto* a : {&historyL, &historyR}) a->fill(0.0);
    historyStart = 0;
    reversedTaps.fill(0.0);
    pairedTaps.fill(0.0);
    sqrtFreq = 0.0;
    for (auto* lines : {&feedbackL, &feedbackR})
      for (auto& line : *lines) line.values.fill(0.0);
    ahead = 0;
    aheadRegenGain = aheadEarlyLevel = 0.0;
    for (auto* a : {&inL, &inR, &filteredL, &filteredR}) a->fill(0.0);
    for (auto* a : {&tripledL, &tripledR}) a->fill(0.0);
    for (auto* a : {&pointL, &pointR}) a->fill(0.0);
  }
};

// Runs `ticks` (1..kMaxBatchTicks) ticks from inL/inR into pointL/pointR (the
// ticks run ahead first, then whole vectors from there, which may run ahead).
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
// from slot kTapCount on; the sinc lowpass of historyL/R into filteredL/R,
// keeping the last kTapCount values; the feedback network of filteredL/R, with
// the early reflections in historyL/R from slot kTapCount on, into pointL/R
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
  double* write(int id) const { return base + kLineLayout.offset[id]; }
};
constexpr std::int32_t readOffset(int id) { return -lineMaxIndex(id); }

// Before a batch: the pointers at the write index.
inline void beginBatch(TickBatchState& s, LinePointers& p) { p.base = s.lines.batch(); }
// After a batch of `ticks` ticks: advances the index.
inline void endBatch(TickBatchState& s, int ticks) { s.lines.advance(ticks); }

// Before a batch: moves the sinc history's last kTapCount values, and the
// early reflections of the ticks run ahead, back to slot 0 where the batch's
// early reflections would run past the end, and the curve points' window
// with them (the three points before the batch and those of the ticks run
// ahead).
inline void beginHistory(TickBatchState& s) {
  constexpr int kKept = kTapCount + kMaxLanes, kKeptPoints = 3 + kMaxLanes;
  static_assert(TickBatchState::kHistorySlots >= kKept + kTapCount + kPaddedBatch,
                "the values moved back don't overlap");
  static_assert(TickBatchState::kPointSlots >=
                    TickBatchState::kHistorySlots - kTapCount - kPaddedBatch + 3 + kPaddedBatch + kFramePadding,
                "room for a batch's points wherever the window stands");
  if (s.historyStart + kTapCount + kPaddedBatch > TickBatchState::kHistorySlots) [[unlikely]] {
    __builtin_memcpy(s.historyL.data(), s.historyL.data() + s.historyStart, kKept * sizeof(double));
    __builtin_memcpy(s.historyR.data(), s.historyR.data() + s.historyStart, kKept * sizeof(double));
    __builtin_memcpy(s.pointL.data(), s.pointL.data() + s.historyStart, kKeptPoints * sizeof(double));
    __builtin_memcpy(s.pointR.data(), s.pointR.data() + s.historyStart, kKeptPoints * sizeof(double));
    s.historyStart = 0;
  }
}

}  // namespace solvane::batch
