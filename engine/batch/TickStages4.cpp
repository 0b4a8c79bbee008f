// Each tick stage alone at this width, for the stage tests.
#include "engine/batch/TickKernel.h"

namespace solvane::batch {
TickStageKernels tickStageKernelsLanes4() { return tickStageKernels<4>(); }
}  // namespace solvane::batch
