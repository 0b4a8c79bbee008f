// Octave-band filters as room-acoustics measurements use them: sixth-order
// Butterworth band-passes (three poles per edge) with edges a half octave
// either side of the base-two centres 125 Hz to 8 kHz, from the bilinear
// transform with prewarped edges, unity gain at the centre.
#pragma once

#include <array>
#include <span>
#include <vector>

namespace solvane::analysis {

inline constexpr std::array<double, 7> kOctaveCentres{125, 250, 500, 1000, 2000, 4000, 8000};

// False when the band's upper edge is too close to half the sample rate for
// the filter to be the standard one.
bool octaveBandFits(double centreHz, int sampleRate);

// The signal through the band's filter, from rest.
std::vector<double> octaveBandFiltered(std::span<const double> signal, double centreHz, int sampleRate);

}  // namespace solvane::analysis
