#include <cstring>

#include "engine/batch/TickBatch.h"

namespace solvane::batch {

void runBatchLanes2(TickBatchState&, int, double, double);
#if defined(SOLVANE_WIDE_KERNELS)
void runBatchLanes4(TickBatchState&, int, double, double);
void runBatchLanes8(TickBatchState&, int, double, double);
#endif

namespace {
bool processorRuns(int lanes) {
#if defined(SOLVANE_WIDE_KERNELS)
  if (lanes == 4) return __builtin_cpu_supports("avx2");
  if (lanes == 8) return __builtin_cpu_supports("avx512f");
#endif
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

int widestLanes() {
  static const int widest = processorRuns(8) ? 8 : processorRuns(4) ? 4 : 2;
  return widest;
}

void rewindLines(TickBatchState& s) {
  for (int id = 0; id < lineCount; ++id) {
    double* base = s.lines.data() + lineLayout.offset[id];
    std::memmove(base, base + s.position, sizeof(double) * lineLayout.maxIndex[id]);
  }
  s.position = 0;
}

}  // namespace solvane::batch
