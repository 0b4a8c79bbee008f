#include "engine/PredelayLine.h"

#include <cstring>

namespace solvane {

Stereo PredelayLine::process(Stereo input, std::int32_t predelayLength) {
  predelayL[predelayIndex] = input.left;
  predelayR[predelayIndex] = input.right;
  ++predelayIndex;
  if (predelayIndex < 0 || predelayIndex > predelayLength) predelayIndex = 0;
  return {predelayL[predelayIndex], predelayR[predelayIndex]};
}

// With the index inside 0..L, tick i of the batch reads the slot stored L
// ticks earlier: the batch's own input i - L once i >= L, before that a value
// stored before the batch. A first tick with the index above a shrunk bound
// runs on its own.
void PredelayLine::processBatch(const double* inL, const double* inR, double* outL, double* outR, int ticks,
                                std::int32_t predelayLength) {
  const std::int32_t length = predelayLength;
  int first = 0;
  if (ticks > 0 && predelayIndex > length) {
    const Stereo out = process({inL[0], inR[0]}, length);
    outL[0] = out.left;
    outR[0] = out.right;
    first = 1;
  }
  const int n = ticks - first;
  if (n <= 0) return;
  inL += first, inR += first, outL += first, outR += first;
  const std::int32_t slots = length + 1;
  const int fromRing = n < length ? n : length;
  std::int32_t slot = predelayIndex;
  for (int i = 0; i < fromRing; ++i) {
    if (++slot == slots) slot = 0;
    outL[i] = predelayL[slot];
    outR[i] = predelayR[slot];
  }
  std::memcpy(outL + fromRing, inL, sizeof(double) * (n - fromRing));
  std::memcpy(outR + fromRing, inR, sizeof(double) * (n - fromRing));
  const int firstStored = n > slots ? n - slots : 0;
  slot = static_cast<std::int32_t>((predelayIndex + firstStored) % slots);
  for (int i = firstStored; i < n; ++i) {
    predelayL[slot] = inL[i];
    predelayR[slot] = inR[i];
    if (++slot == slots) slot = 0;
  }
  predelayIndex = slot;
}

}  // namespace solvane
