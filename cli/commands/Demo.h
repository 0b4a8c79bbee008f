// The demo signal: a bar of drum-like hits (kick, snare, hi-hat) and a tone
// burst, generated in code, stereo, followed by half a second of silence.
#pragma once

#include <vector>

namespace solvane::cli {

inline constexpr double kDemoSeconds = 4.0;

// Interleaved stereo at `sampleRate`, peak 0.7.
std::vector<double> demoSignal(int sampleRate);

}  // namespace solvane::cli
