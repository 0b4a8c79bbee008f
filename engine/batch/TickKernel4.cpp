/*
 * Wraps the four-lane instantiations of the batch and frame kernels in plain functions that
 * forward their arguments unchanged.
 */
#include "engine/batch/FrameKernel.h"
#include "engine/batch/TickKernel.h"

namespace solvane::batch {
void runBatchLanes4(TickBatchState& s, int ticks, double regenGain, double earlyLevel) {
  runBatch<4>(s, ticks, regenGain, earlyLevel);
}
FrameKernel frameKernelLanes4() { return frameKernel<4>(); }
}  // namespace solvane::batch
