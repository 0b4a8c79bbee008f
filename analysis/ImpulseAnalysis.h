// Room-acoustics figures of an impulse response, from its Schroeder backward
// integral (the energy still to come at each moment): reverberation time from
// a line fit between -5 and -35 dB (T30), early decay time from 0 to -10 dB,
// both extrapolated to 60 dB, the onset (predelay), early/late balance, and
// T30 in each octave band from 125 Hz to 8 kHz.
#pragma once

#include <optional>
#include <span>
#include <vector>

namespace solvane::analysis {

// A least-squares line through the decay curve over the seconds it was fitted.
struct DecayLine {
  double slopeDbPerSecond = 0;
  double offsetDb = 0;  // the line's level at time 0, in the decay curve's terms
  double fromSeconds = 0, toSeconds = 0;
  double levelAt(double seconds) const { return offsetDb + slopeDbPerSecond * seconds; }
};

struct BandDecay {
  double centreHz = 0;
  std::optional<double> t30;  // empty where the band falls too little or is above the rate's reach
};

struct DecayAnalysis {
  double onsetSeconds = 0;     // first sample within 20 dB of the peak
  std::optional<double> rt60;  // empty when the response falls less than 45 dB
  std::optional<double> edt;   // empty when it falls less than 20 dB
  std::optional<DecayLine> rt60Line, edtLine;
  std::optional<double> c50;  // dB of energy in the first 50 ms after onset over the rest
  std::optional<double> c80;
  std::vector<double> decayDb;  // the backward integral in dB re the total, from time 0
  std::vector<BandDecay> bands;
};

DecayAnalysis analyseImpulse(std::span<const double> response, int sampleRate);

}  // namespace solvane::analysis
