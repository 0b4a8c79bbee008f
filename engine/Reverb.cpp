#include "engine/Reverb.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>

#include "engine/SincLowpass.h"

namespace solvane {
EngineKernels EngineKernels::widest() { return forLanes(batch::widestLanes()); }

EngineKernels EngineKernels::forLanes(int lanes) {
  return {batch::kernelForLanes(lanes), lanes, batch::frameKernelForLanes(lanes), lanes};
}

EngineKernels EngineKernels::portable(int lanes) {
  return {batch::portableKernel(lanes), lanes, batch::portableFrameKernel(lanes), lanes};
}

Reverb::Reverb(NoiseSeeds seeds, const EngineKernels& kernels)
    : output_(seeds), startSeeds_(seeds), kernels_(kernels) {}

// Every member as the constructor leaves it; a member added to the class is
// added here too (ReverbResetTest holds a reset instance to a new one). The
// large ones are made anew where they lie: an assignment from a temporary
// would put the temporary (the predelay's 240 KB) on the caller's stack.
void Reverb::reset() {
  static_assert(std::is_trivially_destructible_v<PredelayLine> && std::is_trivially_destructible_v<ChunkScratch> &&
                std::is_trivially_destructible_v<SeedsAhead> && std::is_trivially_destructible_v<TickPattern>);
  std::construct_at(&decimation_);
  std::construct_at(&predelay_);
  batch_.clear();
  output_ = OutputStep(startSeeds_);
  controlsParams_ = ParameterValues{};
  controlsRate_ = 0.0f;
  haveControls_ = false;
  std::construct_at(&controls_);
  tapsFreq_ = 0.0;
  std::construct_at(&scratch_);
  std::construct_at(&seeds_);
  chunkSeedL_ = chunkSeedR_ = nullptr;
  std::construct_at(&pattern_);
  framesSinceTick_ = -1;
  tickLayout_ = -1;
  patternPhases_ = -1;
}

void Reverb::process(const float* const* inputs, float* const* outputs, std::int32_t frames, const ParameterValues& p,
                     float sampleRate) {
  run(inputs, outputs, frames, p, sampleRate);
}

void Reverb::process(const double* const* inputs, double* const* outputs, std::int32_t frames, const ParameterValues& p,
                     float sampleRate) {
  run(inputs, outputs, frames, p, sampleRate);
}

const BlockControls& Reverb::controlsFor(const ParameterValues& p, float sampleRate) {
  // Compared as bytes on purpose: as floats -0.0 equals 0.0, yet a "Dry/Wet"
  // of -0.0 gives other bits (a wet of -0.0), and a NaN equals nothing, which
  // would rebuild the controls on every block.
  if (!haveControls_ || std::memcmp(&p, &controlsParams_, sizeof p) != 0 ||
      std::memcmp(&sampleRate, &controlsRate_, sizeof sampleRate) != 0) {
    controls_ = deriveBlockControls(p, sampleRate);
    controlsParams_ = p;
    controlsRate_ = sampleRate;
    haveControls_ = true;
  }
  if (!(controls_.sincFreq == tapsFreq_)) {
    batch_.prepareSinc(controls_.sincFreq);
    tapsFreq_ = controls_.sincFreq;
  }
  return controls_;
}

template <typename Sample>
void Reverb::run(const Sample* const* inputs, Sample* const* outputs, std::int32_t frames, const ParameterValues& p,
                 float sampleRate) {
  const BlockControls& c = controlsFor(p, sampleRate);
  if (frames <= 0) return;
  const Sample* inL = inputs[0];
  const Sample* inR = inputs[1];
  Sample* outL = outputs[0];
  Sample* outR = outputs[1];
  if (pattern_.prepare(c.derezStep)) framesSinceTick_ = -1;  // the phase came from another step
  for (std::int32_t done = 0; done < frames;) {
    // Where the predelay gives its input back, the tick sums go straight to the tick stages.
    static_assert(sizeof batch_.inL >= sizeof scratch_.tickSumL, "room for the tick sums and their padding");
    const bool through = predelay_.passesThrough(c.predelayLength);
    double* sumL = through ? batch_.inL.data() : scratch_.tickSumL.data();
    double* sumR = through ? batch_.inR.data() : scratch_.tickSumR.data();
    const ChunkTicks t = decimate(inL + done, inR + done, frames - done, c.derezStep, sumL, sumR);
    if (t.count > 0) {
      if (through) predelay_.passThrough(sumL, sumR, t.count);
      else predelay_.processBatch(sumL, sumR, batch_.inL.data(), batch_.inR.data(), t.count, c.predelayLength);
      kernels_.tick(batch_, t.count, c.regenGain, c.earlyLevel);
    }
    writeFrames(outL + done, outR + done, t.frames, t.count, c);
    done += t.frames;
  }
}

namespace {

// The seed generator is linear over the bits, so 2^k steps at once are a
// fixed bit matrix, applied here four bits of the seed at a time (the tables,
// 5 KiB, stay in the first-level cache beside the block's data).
struct SeedJumps {
  std::uint32_t table[10][8][16];  // 2^k steps, k = 0..9
};
constexpr std::uint32_t applyColumns(const std::uint32_t (&columns)[32], std::uint32_t seed) {
  std::uint32_t result = 0;
  for (int b = 0; b < 32; ++b)
    if ((seed >> b) & 1u) result ^= columns[b];
  return result;
}
constexpr SeedJumps makeSeedJumps() {
  SeedJumps jumps{};
  std::uint32_t columns[32] = {};
  for (int b = 0; b < 32; ++b) columns[b] = advanceSeed(1u << b);
  for (int k = 0; k < 10; ++k) {
    for (int nibble = 0; nibble < 8; ++nibble)
      for (std::uint32_t v = 0; v < 16; ++v) jumps.table[k][nibble][v] = applyColumns(columns, v << (4 * nibble));
    std::uint32_t squared[32] = {};
    for (int b = 0; b < 32; ++b) squared[b] = applyColumns(columns, columns[b]);
    for (int b = 0; b < 32; ++b) columns[b] = squared[b];
  }
  return jumps;
}
constexpr SeedJumps kSeedJumps = makeSeedJumps();

// The seed `steps` (below 1024) steps on.
std::uint32_t jumpSeed(std::uint32_t seed, int steps) {
  for (int k = 0; k < 10; ++k)
    if ((steps >> k) & 1) {
      const auto& t = kSeedJumps.table[k];
      std::uint32_t next = 0;
      for (int nibble = 0; nibble < 8; ++nibble) next ^= t[nibble][(seed >> (4 * nibble)) & 0xf];
      seed = next;
    }
  return seed;
}

}  // namespace

// The next run starts from the last seed there is: its four runs per
// channel from seeds a quarter run apart, each found by a jump.
void Reverb::startRun() {
  SeedsAhead& a = seeds_;
  static_assert(SeedsAhead::kQuarter * 3 < 1024, "a jump of up to 1023 steps");
  a.runs[0] = a.left[a.last], a.runs[4] = a.right[a.last];
  for (int j = 1; j < 4; ++j) {
    a.runs[j] = jumpSeed(a.runs[j - 1], SeedsAhead::kQuarter);
    a.runs[4 + j] = jumpSeed(a.runs[3 + j], SeedsAhead::kQuarter);
  }
  a.staged = 0;
}

// Up to `steps` (a multiple of 4) more seeds of each of the next run's four
// runs, into the slots after `last`.
void Reverb::stageRun(int steps) {
  SeedsAhead& a = seeds_;
  if (steps > SeedsAhead::kQuarter - a.staged) steps = SeedsAhead::kQuarter - a.staged;
  if (steps <= 0) return;
  kernels_.frame.seeds(a.runs, SeedsAhead::kQuarter, a.staged, steps, a.left.data() + a.last, a.right.data() + a.last);
  a.staged += steps;
}

namespace {

void guard(const batch::FrameKernel& k, const float* const* in, int frames, const std::uint32_t* const* seeds,
           const double* last, double step, double* const* dry, double* const* term) {
  k.guardFloatPair(in, frames, seeds, last, step, dry, term);
}
void guard(const batch::FrameKernel& k, const double* const* in, int frames, const std::uint32_t* const* seeds,
           const double* last, double step, double* const* dry, double* const* term) {
  k.guardDoublePair(in, frames, seeds, last, step, dry, term);
}

}  // namespace

// Its steps are inlined into the chunk loop, whose bookkeeping then costs
// less than the calls would.
template <typename Sample>
[[gnu::always_inline]] inline Reverb::ChunkTicks Reverb::decimate(const Sample* inL, const Sample* inR, int frames,
                                                                  double derezStep, double* sumL, double* sumR) {
  const ChunkTicks t = scheduleTicks(frames < kChunkFrames ? frames : kChunkFrames, derezStep);
  runSeeds(t.frames);
  guardPass(inL, inR, t.frames, derezStep);
  sumTicks(t, sumL, sumR);
  return t;
}

// The chunk ends when it is full or holds a whole batch of ticks. The ticks
// fall where the phase alone puts them: up to the chunk's first tick the phase
// runs on from the state, from there on it follows the pattern of derezStep.
// Gives the frame pass the phases and, where the ticks are not two frames
// apart, the tick counts of every frame.
[[gnu::always_inline]] inline Reverb::ChunkTicks Reverb::scheduleTicks(int frames, double derezStep) {
  DecimationState& d = decimation_;
  const int period = pattern_.period;
  const int sinceTick = framesSinceTick_;  // at the chunk's start
  int first = -1;
  if (sinceTick >= 0) {
    const int untilTick = period - 1 - sinceTick;
    if (untilTick < frames) first = untilTick;
  } else {
    double phase = d.phase;
    for (int f = 0; f < frames; ++f) {
      phase = phase + derezStep;
      if (phase > 1.0) {
        first = f;
        break;
      }
      scratch_.phase[f] = phase;
    }
  }
  int n = 0;
  if (first >= 0) {
    n = 1 + (frames - 1 - first) / period;
    if (n >= batch::kMaxBatchTicks) {
      n = batch::kMaxBatchTicks;
      frames = first + (n - 1) * period + 1;
    }
    framesSinceTick_ = frames - 1 - (first + (n - 1) * period);
  } else if (sinceTick >= 0) {
    framesSinceTick_ += frames;
  }
  if (period == 2 && (first == 0 || first == 1)) tickLayout_ = first;
  // (Below two groups of three vectors the index costs less time.)
  else if (period == 3 && first >= 0 && first <= 2 && frames >= 6 * kernels_.frameLanes) tickLayout_ = 2 + first;
  else tickLayout_ = -1;

  // A chunk that goes on from a tick of this step has the pattern's phases
  // from that tick on (the pattern repeats after each tick): it reads them
  // there. The index is needed only where the ticks are not two or three
  // frames apart.
  const int untilFirst = first >= 0 ? first : frames;
  if (sinceTick >= 0 && sinceTick + 1 + frames + batch::kFramePadding <= TickPattern::kLength) {
    patternPhases_ = sinceTick + 1;
  } else {
    if (sinceTick >= 0)
      std::memcpy(scratch_.phase.data(), pattern_.phase.data() + sinceTick + 1, sizeof(double) * untilFirst);
    if (first >= 0)
      std::memcpy(scratch_.phase.data() + first, pattern_.phase.data(), sizeof(double) * (frames - first));
    patternPhases_ = -1;
  }
  if (tickLayout_ < 0) {
    std::memset(scratch_.index.data(), 0, sizeof(std::int32_t) * untilFirst);
    if (first >= 0)
      std::memcpy(scratch_.index.data() + first, pattern_.index.data(), sizeof(std::int32_t) * (frames - first));
  }
  d.phase = chunkPhases()[frames - 1];
  return {frames, first, n, period};
}

// The seed at the start of every frame of the chunk, and the seeds after it
// to the next multiple of 16 frames. Where they run out, the next run is
// finished and joins them (its seeds are the next ones); where it would
// leave no room for another, the seeds not yet used move to the front first.
// Then as many of the next run's seeds are generated as the chunk used. The
// first run starts from the output's seeds.
[[gnu::always_inline]] inline void Reverb::runSeeds(int frames) {
  SeedsAhead& a = seeds_;
  if (a.last < 0) [[unlikely]] {
    a.left[0] = output_.noiseSeedL, a.right[0] = output_.noiseSeedR;
    a.read = a.last = 0;
    startRun();
  }
  const int needed = (frames + 15) / 16 * 16;
  while (a.read + needed > a.last) [[unlikely]] {
      stageRun(SeedsAhead::kQuarter);
      a.last += SeedsAhead::kRun;
      // At most kChunkFrames + run - 1 seeds to keep, and a run after them.
      static_assert(SeedsAhead::kSize > kChunkFrames + 2 * SeedsAhead::kRun, "room for the next run");
      if (a.last + SeedsAhead::kRun >= SeedsAhead::kSize) {
        const int kept = a.last - a.read;
        std::memmove(a.left.data(), a.left.data() + a.read, sizeof(std::uint32_t) * (kept + 1));
        std::memmove(a.right.data(), a.right.data() + a.read, sizeof(std::uint32_t) * (kept + 1));
        a.read = 0;
        a.last = kept;
      }
      startRun();
    }
  chunkSeedL_ = a.left.data() + a.read;
  chunkSeedR_ = a.right.data() + a.read;
  a.read += frames;
  output_.noiseSeedL = a.left[a.read];
  output_.noiseSeedR = a.right[a.read];
  stageRun(needed / 4);
}

// The guarded inputs (the dry signal) and each frame's tick-sum term.
template <typename Sample>
[[gnu::always_inline]] inline void Reverb::guardPass(const Sample* inL, const Sample* inR, int frames,
                                                     double derezStep) {
  DecimationState& d = decimation_;
  ChunkScratch& s = scratch_;
  const Sample* in[2] = {inL, inR};
  const std::uint32_t* seeds[2] = {chunkSeedL_, chunkSeedR_};
  double* dry[2] = {s.dryL.data(), s.dryR.data()};
  double* term[2] = {s.termL.data(), s.termR.data()};
  guard(kernels_.frame, in, frames, seeds, d.lastInput, derezStep, dry, term);
  d.lastInput[0] = s.dryL[frames - 1];
  d.lastInput[1] = s.dryR[frames - 1];
}

// Each tick's sum of its frames' terms, in frame order; the running sums
// restart from 0.0 after every tick and carry the frames after the last one.
[[gnu::always_inline]] inline void Reverb::sumTicks(const ChunkTicks& t, double* tickSumL, double* tickSumR) {
  DecimationState& d = decimation_;
  ChunkScratch& s = scratch_;
  double sumL = d.tickSum[0], sumR = d.tickSum[1];
  int f = 0;
  const auto add = [&](int end) {
    for (; f < end; ++f) sumL = s.termL[f] + sumL, sumR = s.termR[f] + sumR;
  };
  if (t.first >= 0) {
    add(t.first + 1);
    tickSumL[0] = sumL, tickSumR[0] = sumR;
    if (t.period == 2) {
      // In whole vectors: the sums past the last tick land in the padding and
      // are never read, and no scalar tail runs.
      const int lanes = kernels_.frameLanes;
      const int pairs = (t.count - 1 + lanes - 1) / lanes * lanes;
      const double* terms[2] = {s.termL.data() + f, s.termR.data() + f};
      double* sums[2] = {tickSumL + 1, tickSumR + 1};
      kernels_.frame.pairSums(terms, pairs, sums);
      f += 2 * (t.count - 1);
    } else if (t.period == 3 && t.count - 1 >= 2 * kernels_.frameLanes) {
      // Each lane one tick; fewer ticks than two vectors cost less one by one.
      const double* terms[2] = {s.termL.data() + f, s.termR.data() + f};
      double* sums[2] = {tickSumL + 1, tickSumR + 1};
      kernels_.frame.tripleSums(terms, t.count - 1, sums);
      f += 3 * (t.count - 1);
    } else {
      for (int k = 1; k < t.count; ++k) {
        sumL = sumR = 0.0;
        add(f + t.period);
        tickSumL[k] = sumL, tickSumR[k] = sumR;
      }
    }
    sumL = sumR = 0.0;
  }
  add(t.frames);
  d.tickSum[0] = sumL, d.tickSum[1] = sumR;
}

// The curve through the tick results at each frame's phase, the mix and the
// output step, with vector operations across frames. The curve's three
// points before the chunk (curveC, curveB, curveA) are the first three of the
// points' window, which the chunk's batch has moved on by its ticks.
template <typename Sample>
void Reverb::writeFrames(Sample* outL, Sample* outR, int frames, int ticks, const BlockControls& c) {
  // The points' window as it stood before the chunk's batch moved it on.
  const int window = batch_.historyStart - ticks;
  const double* points[2] = {batch_.pointL.data() + window, batch_.pointR.data() + window};
  const FrameCurve curve{chunkPhases(), scratch_.index.data(), points[0], c.wet, c.dryGain, tickLayout_};
  const double* dry[2] = {scratch_.dryL.data(), scratch_.dryR.data()};
  Sample* out[2] = {outL, outR};
  if constexpr (std::is_same_v<Sample, float>) {
    const std::uint32_t* seeds[2] = {chunkSeedL_ + 1, chunkSeedR_ + 1};
    const bool thirds = tickLayout_ >= 2;
    (thirds ? kernels_.frame.outputFloatPairThirds : kernels_.frame.outputFloatPair)(curve, points[1], dry, seeds, out,
                                                                                     frames);
  } else {
    const bool thirds = tickLayout_ >= 2;
    (thirds ? kernels_.frame.outputDoublePairThirds : kernels_.frame.outputDoublePair)(curve, points[1], dry, out,
                                                                                       frames);
  }
}

}  // namespace solvane
