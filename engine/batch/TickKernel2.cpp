#include "engine/batch/TickKernel.h"

namespace solvane::batch {
void runBatchLanes2(TickBatchState& s, int ticks, double regenGain, double earlyLevel) {
  runBatch<2>(s, ticks, regenGain, earlyLevel);
}

TickBatchKernel portableKernel(int lanes) {
  switch (lanes) {
    case 2: return runBatch<2>;
    case 4: return runBatch<4>;
    case 8: return runBatch<8>;
    default: return nullptr;
  }
}
}  // namespace solvane::batch
