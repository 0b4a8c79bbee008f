// Each tick stage alone at this width, for the stage tests.
#include "engine/batch/TickKernel.h"

namespace solvane::batch {
TickStageKernels tickStageKernelsLanes8() { return tickStageKernels<8>(); }
}  // namespace solvane::batch
