// Control values for one processing block, derived from the six parameter values
// and the host's sample rate at the start of every block; never stored.
// Non-finite parameter values read as 0 and all six are clamped into 0..1, so
// no host value can make the feedback loop gain exceed 1, poison the state or
// scale the output beyond what the parameters' range allows.
#pragma once

#include <cstdint>

namespace solvane {

struct ParameterValues;

struct BlockControls {
  double overallScale;          // sample rate / 44100
  double regenGain;             // feedback gain of the feedback network
  double derezStep;             // phase increment per frame, 1/N ticks
  double sincFreq;              // lowpass cutoff, radians per tick
  double earlyLevel;            // early reflections in each curve point
  std::int32_t predelayLength;  // ticks, 0..15000
  double wet;
  double dryGain;
};

BlockControls deriveBlockControls(const ParameterValues& p, float sampleRate);

// Phase increment per frame from "Derez": 1/N for the truncated N, clamped into 0.0005..1.
double derezStep(float derez, double overallScale);

}  // namespace solvane
