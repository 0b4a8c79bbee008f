// The frame loop's vector passes, one channel at a time with each lane one
// frame: the input guard with the tick-sum terms, the two-frame tick sums, and
// the curve, mix and output step. Every value gets the same operations in the
// same order as in the frame-by-frame loop; only the serial parts (seeds,
// phase, the running tick sum) stay with the caller.
#pragma once

#include <cstdint>

#include "engine/OutputCurve.h"

namespace solvane::batch {

// Extra slots that the per-frame scratch arrays need past their frames.
inline constexpr int kFramePadding = 8;

struct FrameKernel {
  // dry = the guarded input (seeds[f] is the seed at the start of frame f);
  // term = (previous dry + dry) * derezStep, `last` the dry before frame 0.
  void (*guardFloat)(const float* in, int frames, const std::uint32_t* seeds, double last, double derezStep,
                     double* dry, double* term);
  void (*guardDouble)(const double* in, int frames, const std::uint32_t* seeds, double last, double derezStep,
                      double* dry, double* term);
  // Both channels as the two calls above would do them, [0] left and [1] right.
  void (*guardFloatPair)(const float* const* in, int frames, const std::uint32_t* const* seeds, const double* last,
                         double derezStep, double* const* dry, double* const* term);
  void (*guardDoublePair)(const double* const* in, int frames, const std::uint32_t* const* seeds, const double* last,
                          double derezStep, double* const* dry, double* const* term);
  // sums[c][i] = term[c][2i + 1] + (term[c][2i] + 0.0): both channels' sums
  // of ticks two frames long.
  void (*pairSums)(const double* const* term, int ticks, double* const* sums);
  // sums[c][i] = term[c][3i + 2] + (term[c][3i + 1] + (term[c][3i] + 0.0)):
  // both channels' sums of ticks three frames long.
  void (*tripleSums)(const double* const* term, int ticks, double* const* sums);
  // seeds[f] is the seed advanced in frame f.
  void (*outputFloat)(const FrameCurve& curve, const double* dry, const std::uint32_t* seeds, float* out, int frames);
  void (*outputDouble)(const FrameCurve& curve, const double* dry, double* out, int frames);
  // Both channels as the two calls above would do them, [0] left and [1]
  // right: `curve` holds the left points, pointsR the right ones.
  void (*outputFloatPair)(const FrameCurve& curve, const double* pointsR, const double* const* dry,
                          const std::uint32_t* const* seeds, float* const* out, int frames);
  void (*outputDoublePair)(const FrameCurve& curve, const double* pointsR, const double* const* dry, double* const* out,
                           int frames);
  // The two above for the chunks that tick on every third frame (the curve's
  // tickLayout 2 to 4), which the two above do not take: apart, so that each
  // loop is compiled by itself.
  void (*outputFloatPairThirds)(const FrameCurve& curve, const double* pointsR, const double* const* dry,
                                const std::uint32_t* const* seeds, float* const* out, int frames);
  void (*outputDoublePairThirds)(const FrameCurve& curve, const double* pointsR, const double* const* dry,
                                 double* const* out, int frames);
  // Four runs of `quarter` frames side by side, `steps` (a multiple of 4)
  // more frames of each after the first `from`: runs holds the seeds the
  // runs have reached (left 0..3, then right 0..3; run j started at frame
  // j * quarter) and moves them on; seedL[f], seedR[f] for f = from + 1 ..
  // from + steps in each run become the seeds advanced f times from frame 0.
  void (*seeds)(std::uint32_t* runs, int quarter, int from, int steps, std::uint32_t* seedL, std::uint32_t* seedR);
};

// By vector width in doubles; empty where the build or processor lacks it.
FrameKernel frameKernelForLanes(int lanes);
// Built for the baseline instruction set, so that any processor runs them.
FrameKernel portableFrameKernel(int lanes);

}  // namespace solvane::batch
