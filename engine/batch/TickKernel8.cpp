/*
 * Wraps the eight-lane instantiations of the batch and frame kernels in plain functions that
 * forward their arguments unchanged.
 */
#include "engine/batch/FrameKernel.h"
#include "engine/batch/TickKernel.h"

namespace solvane::batch {
void runBatchLanes8(TickBatchState& s, int ticks, double regenGain, double earlyLevel) {
  runBatch<8>(s, ticks, regenGain, earlyLevel);
}
FrameKernel frameKernelLanes8() { return frameKernel<8>(); }
}  // namespace solvane::batch
