/*
 * Instantiates the two-lane batch and frame kernels, and also picks a kernel of width 2, 4 or 8 at
 * run time from the same templates.
 */
#include "engine/batch/FrameKernel.h"
#include "engine/batch/TickKernel.h"

namespace solvane::batch {
void runBatchLanes2(TickBatchState& s, int ticks, double regenGain, double earlyLevel) {
  runBatch<2>(s, ticks, regenGain, earlyLevel);
}
FrameKernel frameKernelLanes2() { return frameKernel<2>(); }

TickBatchKernel portableKernel(int lanes) {
  switch (lanes) {
    case 2: return runBatch<2>;
    case 4: return runBatch<4>;
    case 8: return runBatch<8>;
    // A width such as 1 or 16 gives a null pointer, so test it before calling.
    default: return nullptr;
  }
}

FrameKernel portableFrameKernel(int lanes) {
  switch (lanes) {
    case 2: return frameKernel<2>();
    case 4: return frameKernel<4>();
    case 8: return frameKernel<8>();
    default: return {};
  }
}
}  // namespace solvane::batch
