#include "engine/SincLowpass.h"

#include <cmath>

#include "engine/ExactMath.h"

namespace solvane {

// Tap 24 + m and tap 24 - m are equal: (-m) * f is -(m * f) exactly and the
// sine is odd, exactly so in exactSin.
void buildSincTaps(double sincFreq, double* taps) {
  constexpr int kCentre = SincLowpass::kCentreTap;
  taps[kCentre - 1] = 1.0;
  for (int m = 1; m < kCentre; ++m) {
    const double x = static_cast<double>(m) * sincFreq;
    taps[kCentre - 1 + m] = taps[kCentre - 1 - m] = exactSin(x) / x;
  }
}

void SincLowpass::prepare(double sincFreq) {
  buildSincTaps(sincFreq, sincTaps.data());
  sqrtFreq = std::sqrt(sincFreq);
}

Stereo SincLowpass::process(Stereo er) {
  if (sincIndex < 0 || sincIndex > kHistorySize - 1) sincIndex = kHistorySize - 1;
  const std::int32_t m = sincIndex;
  sincHistoryL[m] = er.left;
  sincHistoryR[m] = er.right;

  // Slot m + k holds the sample stored k ticks ago.
  double sumL = 0.0;
  double sumR = 0.0;
  if (m + kTapCount < kHistorySize) {
    for (int k = 1; k <= kTapCount; ++k) {
      sumL += sincHistoryL[m + k] * sincTaps[k - 1];
      sumR += sincHistoryR[m + k] * sincTaps[k - 1];
    }
  } else {
    for (int k = 1; k <= kTapCount; ++k) {
      std::int32_t slot = m + k;
      if (slot >= kHistorySize) slot -= kHistorySize;
      sumL += sincHistoryL[slot] * sincTaps[k - 1];
      sumR += sincHistoryR[slot] * sincTaps[k - 1];
    }
  }
  --sincIndex;
  return {(sumL * kSincOutputScale) * sqrtFreq, (sumR * kSincOutputScale) * sqrtFreq};
}

}  // namespace solvane
