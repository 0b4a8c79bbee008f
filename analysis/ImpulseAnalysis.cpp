/*
 * Turns the samples of an impulse response into onset, decay and early/late figures. broadband
 * does the work on one signal: it squares the samples, sums them from the end backwards, turns the
 * sums into decibels and hands that curve to decayLine, whose slope sixtyDecibelTime extends to 60
 * dB. analyseImpulse runs it once on the full signal and again on the octave-band copies that the
 * sample rate allows, keeping only their rt60. Nothing is kept between calls, and a figure that
 * cannot be had is left as an empty optional.
 */
#include "analysis/ImpulseAnalysis.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/OctaveBands.h"

namespace solvane::analysis {
namespace {

constexpr double kOnsetBelowPeak = 0.1;  // -20 dB in amplitude
// A fit needs the response itself to fall this far beyond the fitted range
// (peak against the last 10 ms); otherwise the end of the recording, not
// the decay, bends the backward integral.
constexpr double kMarginDb = 10.0;
constexpr double kEndWindow = 0.010;  // seconds

// The least-squares line through levels[from, to].
DecayLine fittedLine(const std::vector<double>& levels, std::size_t from, std::size_t to, int rate) {
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (std::size_t i = from; i <= to; ++i) {
    const double x = double(i) / rate, y = levels[i];
    n += 1;
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  const double d = n * sxx - sx * sx;
  DecayLine line;
  line.slopeDbPerSecond = d > 0 ? (n * sxy - sx * sy) / d : 0.0;
  line.offsetDb = (sy - line.slopeDbPerSecond * sx) / n;
  line.fromSeconds = double(from) / rate;
  line.toSeconds = double(to) / rate;
  return line;
}

// The fit between the first crossings of `top` and `bottom`, if it falls.
std::optional<DecayLine> decayLine(const std::vector<double>& levels, std::size_t onset, double top, double bottom,
                                   int rate) {
  std::size_t from = onset;
  while (from < levels.size() && levels[from] > top) ++from;
  std::size_t to = from;
  while (to < levels.size() && levels[to] > bottom) ++to;
  // No line if the curve ends before reaching bottom, or if one sample falls past both levels,
  // which leaves to equal to from.
  if (to >= levels.size() || to <= from) return std::nullopt;
  const DecayLine line = fittedLine(levels, from, to, rate);
  // Written as a negation so that a NaN slope is turned away too. sixtyDecibelTime relies on a
  // negative slope: -30 dB/s then gives 2 s.
  if (!(line.slopeDbPerSecond < 0)) return std::nullopt;
  return line;
}

std::optional<double> sixtyDecibelTime(const std::optional<DecayLine>& line) {
  if (!line) return std::nullopt;
  return -60.0 / line->slopeDbPerSecond;
}

std::optional<double> clarity(std::span<const double> energy, std::size_t onset, std::size_t split) {
  double early = 0, late = 0;
  for (std::size_t i = onset; i < energy.size(); ++i) (i < split ? early : late) += energy[i];
  if (early + late <= 0) return std::nullopt;
  // With split at or past the end there is no late energy, and the balance is reported as infinity
  // instead of dividing by zero.
  if (late <= 0) return std::numeric_limits<double>::infinity();
  return 10.0 * std::log10(early / late);
}

DecayAnalysis broadband(std::span<const double> response, int sampleRate) {
  DecayAnalysis result;
  const std::size_t n = response.size();
  std::vector<double> energy(n);
  double peak = 0;
  for (std::size_t i = 0; i < n; ++i) {
    energy[i] = response[i] * response[i];
    peak = std::max(peak, std::abs(response[i]));
  }
  // Backward integral; long double keeps the late, tiny terms from vanishing.
  std::vector<double> remaining(n);
  long double sum = 0;
  for (std::size_t i = n; i-- > 0;) {
    sum += energy[i];
    remaining[i] = double(sum);
  }
  const double total = n ? remaining[0] : 0.0;
  // Silent and empty input leaves here with decayDb empty, which is what analyseImpulse tests
  // before filtering any band.
  if (!(total > 0)) return result;

  // The peak sample itself ends this search, so onset stays a valid index and remaining[onset] is
  // above zero.
  std::size_t onset = 0;
  while (onset < n && std::abs(response[onset]) < kOnsetBelowPeak * peak) ++onset;
  result.onsetSeconds = double(onset) / sampleRate;

  // Trailing zeros have no logarithm; a finite level keeps infinities out of the fitted sums.
  const double floorDb = -300.0;
  result.decayDb.resize(n);
  std::vector<double> fromOnset(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    result.decayDb[i] = remaining[i] > 0 ? 10.0 * std::log10(remaining[i] / total) : floorDb;
    fromOnset[i] = remaining[i] > 0 ? 10.0 * std::log10(remaining[i] / remaining[onset]) : floorDb;
  }
  const std::size_t endWindow = std::min(n, std::size_t(std::llround(kEndWindow * sampleRate)) + 1);
  double endPeak = 0;
  for (std::size_t i = n - endWindow; i < n; ++i) endPeak = std::max(endPeak, std::abs(response[i]));
  const double rangeDb = endPeak > 0 ? 20.0 * std::log10(peak / endPeak) : 1e9;
  // The fits run on the curve from the onset; their lines are drawn on the whole one.
  const double onsetDb = result.decayDb[onset];
  // The two curves differ by the constant onsetDb, so the slope holds and only the offset moves:
  // with half the energy before the onset, by about -3 dB.
  auto shifted = [onsetDb](std::optional<DecayLine> line) {
    if (line) line->offsetDb += onsetDb;
    return line;
  };
  if (rangeDb >= 35.0 + kMarginDb) result.rt60Line = shifted(decayLine(fromOnset, onset, -5.0, -35.0, sampleRate));
  if (rangeDb >= 10.0 + kMarginDb) result.edtLine = shifted(decayLine(fromOnset, onset, 0.0, -10.0, sampleRate));
  result.rt60 = sixtyDecibelTime(result.rt60Line);
  result.edt = sixtyDecibelTime(result.edtLine);
  result.c50 = clarity(energy, onset, onset + std::size_t(std::llround(0.050 * sampleRate)));
  result.c80 = clarity(energy, onset, onset + std::size_t(std::llround(0.080 * sampleRate)));
  return result;
}

}  // namespace

DecayAnalysis analyseImpulse(std::span<const double> response, int sampleRate) {
  DecayAnalysis result = broadband(response, sampleRate);
  for (const double centre : kOctaveCentres) {
    BandDecay band{centre, std::nullopt};
    if (octaveBandFits(centre, sampleRate) && !result.decayDb.empty())
      band.t30 = broadband(octaveBandFiltered(response, centre, sampleRate), sampleRate).rt60;
    result.bands.push_back(band);
  }
  return result;
}

}  // namespace solvane::analysis
