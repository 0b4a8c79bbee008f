// The decimation clock and the output curve. Every frame adds its input to the
// running tick sum and moves the phase on by derezStep; a tick falls due when the
// phase passes 1.0 (strictly) and restarts it at 0, dropping the excess. Between
// ticks the output follows a three-point curve through the latest tick results.
// Starts at zero with phase 1.0, so the first frame ticks. Audio thread only.
#pragma once

namespace solvane {

// The curve at phase p through points c (oldest), b, a (newest):
// Bezier(c, b, a) at p, plus b, in the grouping the output is fixed to.
inline double curveValue(double c, double b, double a, double p) {
  const double q = 1.0 - p;
  return (c * q + b * p) * q + b + (b * q + a * p) * p;
}

struct DecimationState {
  // Accumulates one guarded input frame; true when the frame completes a tick.
  bool addFrame(double inL, double inR, double derezStep);

  // Shifts the curve to take the tick's results and restarts the tick sums.
  void pushCurvePoints(double pointL, double pointR);

  // The curve at the current phase: Bezier(curveC, curveB, curveA) + curveB.
  double curve(int channel) const;

  // Index 0 is the left channel, 1 the right.
  double curveA[2] = {0.0, 0.0};  // newest tick result
  double curveB[2] = {0.0, 0.0};
  double curveC[2] = {0.0, 0.0};  // oldest
  double lastInput[2] = {0.0, 0.0};
  double tickSum[2] = {0.0, 0.0};
  double phase = 1.0;
};

}  // namespace solvane
