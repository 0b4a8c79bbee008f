#include "engine/batch/TickKernel.h"

namespace solvane::batch {
void runBatchLanes8(TickBatchState& s, int ticks, double regenGain, double earlyLevel) {
  runBatch<8>(s, ticks, regenGain, earlyLevel);
}
}  // namespace solvane::batch
