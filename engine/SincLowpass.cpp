/*
 * Builds the taps of a sinc lowpass and runs it one tick at a time over a ring of past samples per
 * channel. Until prepare() has run, the taps and sqrtFreq are zero and process() gives silence.
 */
#include "engine/SincLowpass.h"

#include <cmath>

namespace solvane {

void buildSincTaps(double sincFreq, double* taps) {
  for (int k = 1; k <= SincLowpass::tapCount; ++k) {
    const double x = static_cast<double>(k - SincLowpass::centreTap) * sincFreq;
    // At the centre x is 0, and sin(x)/x would be 0/0, a NaN.
    taps[k - 1] = (k == SincLowpass::centreTap) ? 1.0 : std::sin(x) / x;
  }
}

void SincLowpass::prepare(double sincFreq) {
  buildSincTaps(sincFreq, sincTaps.data());
  sqrtFreq = std::sqrt(sincFreq);
}

Stereo SincLowpass::process(Stereo er) {
  // After slot 0 the index stands at -1 and wraps to 32767 here.
  if (sincIndex < 0 || sincIndex > historySize - 1) sincIndex = historySize - 1;
  const std::int32_t m = sincIndex;
  sincHistoryL[m] = er.left;
  sincHistoryR[m] = er.right;

  // Slot m + k holds the sample stored k ticks ago.
  double sumL = 0.0;
  double sumR = 0.0;
  if (m + tapCount < historySize) {
    for (int k = 1; k <= tapCount; ++k) {
      sumL += sincHistoryL[m + k] * sincTaps[k - 1];
      sumR += sincHistoryR[m + k] * sincTaps[k - 1];
    }
  } else {
    // From m = 32721 on the last taps wrap: 32721 + 47 = 32768 becomes slot 0.
    for (int k = 1; k <= tapCount; ++k) {
      std::int32_t slot = m + k;
      if (slot >= historySize) slot -= historySize;
      sumL += sincHistoryL[slot] * sincTaps[k - 1];
      sumR += sincHistoryR[slot] * sincTaps[k - 1];
    }
  }
  --sincIndex;
  return {(sumL * sincOutputScale) * sqrtFreq, (sumR * sincOutputScale) * sqrtFreq};
}

}  // namespace solvane
