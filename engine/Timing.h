// When the reverb's wet signal reaches the output, from the stages' own line
// lengths: what a renderer or host needs to know to end a tail, without the
// stages' headers.
#pragma once

#include <cstdint>

namespace solvane {

// Ticks along the longest chain of delay lines from a tick's input to the
// output, in either channel: the early reflections, the lowpass's taps, the
// feedback network's first pass, and the three curve points between a tick
// and the output.
std::int32_t longestPathTicks();

// Frames after an input sample by which the wet signal has reached the output
// along every path, for "Derez" and "Predlay" as given (0..1, as the engine
// reads them) at `sampleRate`: the predelay and the longest path, in ticks of
// the slowest period the decimation gives.
double wetArrivalFrames(float derez, float predelay, float sampleRate);

}  // namespace solvane
