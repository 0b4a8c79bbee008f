#include "engine/BlockControls.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/ExactMath.h"
#include "engine/ParameterValues.h"
#include "engine/PredelayLine.h"

namespace solvane {
namespace {

// "Regen" 1's feedback gain: 0.3333333 / 256, just below 1/768 (the loop gain
// stays below 1); the decimal as written, not 1/768.
constexpr double kFullRegenGain = 0.001302083203125;

// A value the host left non-finite reads as 0, so it cannot poison the state.
float finiteOr0(float value) { return std::isfinite(value) ? value : 0.0f; }

// Every parameter ranges 0..1: a finite value beyond it is clamped into it.
float inUnitRange(float value) { return std::clamp(finiteOr0(value), 0.0f, 1.0f); }

// N truncated toward zero; -2147483648 when u is NaN or its truncation overflows.
std::int32_t truncateToInt32(double u) {
  if (u > -2147483649.0 && u < 2147483648.0) return static_cast<std::int32_t>(u);
  return std::numeric_limits<std::int32_t>::min();
}

std::int32_t predelayTicks(float predelay, double step) {
  const float ticksAtFullRate = predelay * 15000.0f;  // single precision on purpose
  const double ticks = static_cast<double>(ticksAtFullRate) * step;
  if (!(ticks > 0.0)) return 0;
  if (ticks >= PredelayLine::kMaxLength) return PredelayLine::kMaxLength;
  return static_cast<std::int32_t>(ticks);
}

}  // namespace

double derezStep(float derez, double overallScale) {
  const double t = static_cast<double>(derez) / overallScale;
  const double u = 1.0 / t;
  const std::int32_t n = truncateToInt32(u);
  double s = (n == 0) ? std::numeric_limits<double>::infinity() : 1.0 / static_cast<double>(n);
  if (s < 0.0005) s = 0.0005;
  if (s > 1.0) s = 1.0;
  return s;
}

BlockControls deriveBlockControls(const ParameterValues& p, float sampleRate) {
  BlockControls c{};
  c.overallScale = static_cast<double>(sampleRate) * 2.2675736961451248e-05;  // 1/44100

  const double regen = std::clamp(finiteOr0(p.regen), 0.0f, 1.0f);
  c.regenGain = (1.0 - exactCube(1.0 - regen)) * kFullRegenGain;

  c.derezStep = derezStep(inUnitRange(p.derez), c.overallScale);

  c.sincFreq = static_cast<double>(inUnitRange(p.filter)) * 1.5707963267948966;  // pi/2
  if (c.sincFreq < 0.5) c.sincFreq = 0.5;

  c.earlyLevel = inUnitRange(p.earlyRF);
  c.predelayLength = predelayTicks(inUnitRange(p.predelay), c.derezStep);
  c.wet = inUnitRange(p.dryWet);
  c.dryGain = 1.0 - c.wet;
  return c;
}

}  // namespace solvane
