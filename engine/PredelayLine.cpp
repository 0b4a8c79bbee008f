#include "engine/PredelayLine.h"

namespace solvane {

Stereo PredelayLine::process(Stereo input, std::int32_t predelayLength) {
  predelayL[predelayIndex] = input.left;
  predelayR[predelayIndex] = input.right;
  ++predelayIndex;
  if (predelayIndex < 0 || predelayIndex > predelayLength) predelayIndex = 0;
  return {predelayL[predelayIndex], predelayR[predelayIndex]};
}

}  // namespace solvane
