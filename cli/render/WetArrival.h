// The latest moment at which an effect's wet signal can first reach its
// output after an input sample, so that an automatic tail never ends while
// the reverb is still on its way.
#pragma once

#include "host/Effect.h"

namespace solvane::cli {

// Seconds after an input for the effect as it is set now. Solvane's bound
// comes from its settings: the predelay and the longest chain of delay lines
// through its stages, in ticks of the slowest period its "Derez" gives. Any
// other effect: the tail it reports, or 0.
double wetArrivalSeconds(host::Effect& plugin, int sampleRate);

}  // namespace solvane::cli
