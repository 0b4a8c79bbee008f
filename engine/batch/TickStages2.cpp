// Each tick stage alone at this width, for the stage tests, and the portable
// builds of every width.
#include "engine/batch/TickKernel.h"

namespace solvane::batch {
TickStageKernels tickStageKernelsLanes2() { return tickStageKernels<2>(); }

TickStageKernels portableTickStageKernels(int lanes) {
  switch (lanes) {
    case 2: return tickStageKernels<2>();
    case 4: return tickStageKernels<4>();
    case 8: return tickStageKernels<8>();
    default: return {};
  }
}
}  // namespace solvane::batch
