/*
 * Picks the kernels for a vector width at run time, from what the build contains and the processor
 * supports. The three lookups share one test and answer null or an empty table for a width they
 * can't serve, while widestLanes gives a width that passes that test.
 */
#include "engine/batch/FramePass.h"
#include "engine/batch/TickBatch.h"

namespace solvane::batch {

void runBatchLanes2(TickBatchState&, int, double, double);
FrameKernel frameKernelLanes2();
TickStageKernels tickStageKernelsLanes2();
#if defined(SOLVANE_WIDE_KERNELS)
TickStageKernels tickStageKernelsLanes4();
TickStageKernels tickStageKernelsLanes8();
void runBatchLanes4(TickBatchState&, int, double, double);
void runBatchLanes8(TickBatchState&, int, double, double);
FrameKernel frameKernelLanes4();
FrameKernel frameKernelLanes8();
#endif

namespace {
bool processorRuns(int lanes) {
#if defined(SOLVANE_WIDE_KERNELS)
  if (lanes == 4) return __builtin_cpu_supports("avx2");
  if (lanes == 8) return __builtin_cpu_supports("avx512f");
#endif
  // Without the wide kernels, 4 and 8 end here too and give false.
  return lanes == 2;
}
}  // namespace

TickBatchKernel kernelForLanes(int lanes) {
  if (!processorRuns(lanes)) return nullptr;
  switch (lanes) {
    case 2: return runBatchLanes2;
#if defined(SOLVANE_WIDE_KERNELS)
    case 4: return runBatchLanes4;
    case 8: return runBatchLanes8;
#endif
    default: return nullptr;
  }
}

FrameKernel frameKernelForLanes(int lanes) {
  // Tested before the switch, as the wide getters may themselves be compiled for instructions this
  // processor lacks.
  if (!processorRuns(lanes)) return {};
  switch (lanes) {
    case 2: return frameKernelLanes2();
#if defined(SOLVANE_WIDE_KERNELS)
    case 4: return frameKernelLanes4();
    case 8: return frameKernelLanes8();
#endif
    default: return {};
  }
}

TickStageKernels tickStageKernelsForLanes(int lanes) {
  if (!processorRuns(lanes)) return {};
  switch (lanes) {
    case 2: return tickStageKernelsLanes2();
#if defined(SOLVANE_WIDE_KERNELS)
    case 4: return tickStageKernelsLanes4();
    case 8: return tickStageKernelsLanes8();
#endif
    default: return {};
  }
}

int widestLanes() {
  // Widest first: with AVX2 but no AVX-512F, 8 fails and 4 is kept. Worked out once, on the first
  // call.
  static const int kWidest = processorRuns(8) ? 8 : processorRuns(4) ? 4 : 2;
  return kWidest;
}

}  // namespace solvane::batch
