// The whole reverb: per block it derives the control values, per frame it guards
// and decimates the input, runs the four tick stages when a tick falls due, and
// mixes the curve through the tick results with the dry input.
// Starting state: everything silent, phase 1.0 (the first frame ticks), the
// noise seeds it is given. Only the audio thread calls process(); about 340 KB
// of fixed-size state (allocate it on the heap), plus the delay lines' arena
// of about 330 KB (batch/LineArena.h).
//
// The work is done block-wise, in chunks of at most one batch of ticks: first
// the frames are guarded and decimated, then the tick stages run over all the
// chunk's ticks with vector operations (batch/TickBatch.h), then the frames'
// curve, mix and output step, also with vector operations across frames
// (batch/FramePass.h). Results are those of ReferenceReverb, bit for bit, at
// every vector width.
#pragma once

#include <array>
#include <cstdint>

#include "engine/BlockControls.h"
#include "engine/DecimationState.h"
#include "engine/EarlyReflectionNetwork.h"
#include "engine/FeedbackNetwork.h"
#include "engine/OutputStep.h"
#include "engine/ParameterValues.h"
#include "engine/PredelayLine.h"
#include "engine/SincLowpass.h"
#include "engine/batch/FramePass.h"
#include "engine/batch/TickBatch.h"

namespace solvane {

// The kernels that run the tick stages and the frame passes, each with its
// vector width in doubles (2, 4 or 8). Every choice gives the same results.
struct EngineKernels {
  batch::TickBatchKernel tick;
  int tickLanes;
  batch::FrameKernel frame;
  int frameLanes;

  // The widest the processor runs.
  static EngineKernels widest();
  // Both at the given width; `tick` and `frame` empty where the build or the
  // processor lacks it.
  static EngineKernels forLanes(int lanes);
  // Both at the given width, built for the baseline instruction set (to check
  // a width the processor lacks).
  static EngineKernels portable(int lanes);
  bool valid() const { return tick && frame.guardFloat; }
};

class Reverb {
 public:
  explicit Reverb(NoiseSeeds seeds, const EngineKernels& kernels = EngineKernels::widest());

  // Two input and two output channel pointers (0 left, 1 right). Each frame's
  // inputs are read before its outputs are written, so the buffers may be the same.
  void process(const float* const* inputs, float* const* outputs, std::int32_t frames, const ParameterValues& p,
               float sampleRate);
  void process(const double* const* inputs, double* const* outputs, std::int32_t frames, const ParameterValues& p,
               float sampleRate);

  // Back to the state it was constructed in, with the seeds it was given:
  // what it processes next comes out as from a new instance, bit for bit.
  // Keeps the delay lines' memory (nothing is allocated or mapped), so it may
  // run on the audio thread between blocks; it writes all of the state (about
  // 700 KB).
  void reset();

  std::uint32_t noiseSeedL() const { return output_.noiseSeedL; }
  std::uint32_t noiseSeedR() const { return output_.noiseSeedR; }

  const EngineKernels& kernels() const { return kernels_; }

 private:
  // Chunks of 1024 frames cost 33 KB more per instance and saved about one
  // instruction per frame.
  static constexpr int kChunkFrames = 512;

  const BlockControls& controlsFor(const ParameterValues& p, float sampleRate);
  template <typename Sample>
  void run(const Sample* const* inputs, Sample* const* outputs, std::int32_t frames, const ParameterValues& p,
           float sampleRate);
  // Where a chunk's ticks fall: `count` ticks, the first at frame `first`
  // (-1: none), the others `period` frames apart.
  struct ChunkTicks {
    int frames, first, count, period;
  };
  // A chunk's decimation: its tick schedule, its seeds, the guard pass and the
  // tick sums (into sumL, sumR, kMaxBatchTicks + kFramePadding slots each), for
  // the tick stages and the frame pass.
  template <typename Sample>
  ChunkTicks decimate(const Sample* inL, const Sample* inR, int frames, double derezStep, double* sumL, double* sumR);
  ChunkTicks scheduleTicks(int frames, double derezStep);
  void runSeeds(int frames);
  template <typename Sample>
  void guardPass(const Sample* inL, const Sample* inR, int frames, double derezStep);
  void sumTicks(const ChunkTicks& t, double* tickSumL, double* tickSumR);
  template <typename Sample>
  void writeFrames(Sample* outL, Sample* outR, int frames, int ticks, const BlockControls& c);
  void startRun();
  void stageRun(int steps);

  DecimationState decimation_;  // its curve points unused: they stay in batch_'s points (writeFrames)
  PredelayLine predelay_;
  batch::TickBatchState batch_;
  OutputStep output_;
  NoiseSeeds startSeeds_;  // for reset()
  EngineKernels kernels_;

  // The block controls and sinc taps are rebuilt only when their inputs change.
  ParameterValues controlsParams_{};
  float controlsRate_ = 0.0f;
  bool haveControls_ = false;
  BlockControls controls_{};
  double tapsFreq_ = 0.0;

  // One chunk's frames and ticks between the passes; nothing in it outlives the chunk.
  static constexpr int kPaddedChunk = kChunkFrames + batch::kFramePadding;
  struct ChunkScratch {
    std::array<double, kPaddedChunk> phase{};
    std::array<double, batch::kMaxBatchTicks + batch::kFramePadding> tickSumL{}, tickSumR{};
    std::array<double, kPaddedChunk> dryL{}, dryR{}, termL{}, termR{};
    std::array<std::int32_t, kPaddedChunk> index{};
  };
  ChunkScratch scratch_;

  // The noise seeds, generated ahead: per channel, seed `read` is the one at
  // the start of the chunk's first frame, the ones after it follow up to
  // `last`. The next run of `run` seeds after `last` is generated a slice per
  // chunk, as many seeds as the chunk uses, so that no block pays for many
  // blocks' seeds at once (at block 64, generating 1024 at once made every
  // 16th block take about three times as long as the others).
  struct SeedsAhead {
    static constexpr int kRun = 256, kQuarter = kRun / 4;
    static constexpr int kSize = kChunkFrames + 2 * kRun + 16;
    std::array<std::uint32_t, kSize> left{}, right{};
    int read = 0, last = -1;
    std::uint32_t runs[8] = {};  // the next run's four runs per channel: the seeds they have reached
    int staged = 0;              // the seeds of each of the four generated so far
  };
  SeedsAhead seeds_;
  const std::uint32_t* chunkSeedL_ = nullptr;  // the chunk's first frame's seed, the others after it
  const std::uint32_t* chunkSeedR_ = nullptr;

  // The clock's pattern from a tick on, and the frames since the last tick
  // when the phase is known to follow it (-1 where it came from elsewhere).
  TickPattern pattern_;
  int framesSinceTick_ = -1;
  int tickLayout_ = -1;     // the chunk's tick layout for the frame kernels (FrameCurve::tickLayout)
  int patternPhases_ = -1;  // where the chunk's phases start in pattern_.phase; -1: in scratch_.phase
  const double* chunkPhases() const {
    return patternPhases_ >= 0 ? pattern_.phase.data() + patternPhases_ : scratch_.phase.data();
  }
};

}  // namespace solvane
