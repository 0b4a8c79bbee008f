// Room-acoustics figures of an impulse response, from its Schroeder backward
// integral (the energy still to come at each moment): reverberation time from
// a line fit between -5 and -35 dB (T30), early decay time from 0 to -10 dB,
// both extrapolated to 60 dB, the onset (predelay) and early/late balance.
#pragma once

#include <optional>
#include <span>
#include <vector>

namespace solvane::cli {

struct DecayAnalysis {
  double onsetSeconds = 0;      // first sample within 20 dB of the peak
  std::optional<double> rt60;   // empty when the response falls less than 45 dB
  std::optional<double> edt;    // empty when it falls less than 20 dB
  std::optional<double> c50;    // dB of energy in the first 50 ms after onset over the rest
  std::optional<double> c80;
  std::vector<double> decayDb;  // the backward integral in dB re the total, from time 0
};

DecayAnalysis analyseImpulse(std::span<const double> response, int sampleRate);

}  // namespace solvane::cli
