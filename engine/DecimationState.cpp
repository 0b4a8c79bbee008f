/*
 * Turns input frames into ticks: addFrame sums frames until a tick is due, pushCurvePoints then
 * takes the tick's results and clears the sums, and TickPattern tabulates the same clock ahead.
 */
#include "engine/DecimationState.h"

namespace solvane {

bool DecimationState::addFrame(double inL, double inR, double derezStep) {
  phase = phase + derezStep;
  tickSum[0] = (lastInput[0] + inL) * derezStep + tickSum[0];
  tickSum[1] = (lastInput[1] + inR) * derezStep + tickSum[1];
  lastInput[0] = inL;
  lastInput[1] = inR;
  if (phase > 1.0) {
    phase = 0.0;
    return true;
  }
  return false;
}

void DecimationState::pushCurvePoints(double pointL, double pointR) {
  const double point[2] = {pointL, pointR};
  for (int ch = 0; ch < 2; ++ch) {
    curveC[ch] = curveB[ch];
    curveB[ch] = curveA[ch];
    curveA[ch] = point[ch];
    tickSum[ch] = 0.0;
  }
}

double DecimationState::curve(int ch) const { return curveValue(curveC[ch], curveB[ch], curveA[ch], phase); }

void TickPattern::rebuild(double derezStep) {
  double p = 0.0;
  std::int32_t ticks = 1;
  period = 0;
  phase[0] = 0.0;
  index[0] = 1;
  for (int i = 1; i < kLength; ++i) {
    // Repeated addition, not i * derezStep, rounds as addFrame does; at step 0.5 the phase runs
    // 0.5, 1.0, 1.5, so the period is 3.
    p = p + derezStep;
    if (p > 1.0) {
      p = 0.0;
      if (ticks++ == 1) period = i;
    }
    phase[i] = p;
    index[i] = ticks;
  }
  step = derezStep;
}

}  // namespace solvane
