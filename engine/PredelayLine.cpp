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

namespace {

// n values from slot `from` of a ring of `slots` slots on: at most two copies.
void readRing(const double* ring, std::int32_t slots, std::int32_t from, double* out, int n) {
  const int head = n < slots - from ? n : slots - from;
  std::memcpy(out, ring + from, sizeof(double) * head);
  if (head < n) std::memcpy(out + head, ring, sizeof(double) * (n - head));
}

void writeRing(double* ring, std::int32_t slots, std::int32_t at, const double* in, int n) {
  const int head = n < slots - at ? n : slots - at;
  std::memcpy(ring + at, in, sizeof(double) * head);
  if (head < n) std::memcpy(ring, in + head, sizeof(double) * (n - head));
}

}  // namespace

// With the index inside 0..L, tick i of the batch stores into slot index + i
// and reads the slot after it (both modulo L + 1): for i < L a value stored
// before the batch, from there on the batch's own input i - L. The ring
// keeps the batch's last L + 1 inputs. A first tick with the index above a
// shrunk bound runs on its own.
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
  if (fromRing > 0) {
    const std::int32_t next = predelayIndex + 1 == slots ? 0 : predelayIndex + 1;
    readRing(predelayL.data(), slots, next, outL, fromRing);
    readRing(predelayR.data(), slots, next, outR, fromRing);
  }
  if (fromRing < n) {
    std::memcpy(outL + fromRing, inL, sizeof(double) * (n - fromRing));
    std::memcpy(outR + fromRing, inR, sizeof(double) * (n - fromRing));
  }
  const int kept = n < slots ? n : slots;
  const std::int32_t at = (predelayIndex + n - kept) % slots;
  writeRing(predelayL.data(), slots, at, inL + n - kept, kept);
  writeRing(predelayR.data(), slots, at, inR + n - kept, kept);
  predelayIndex = (predelayIndex + n) % slots;
}

}  // namespace solvane
