/*
 * Passes one tick through each channel's own three stages, mixing between stages and summing after
 * the last.
 */
#include "engine/EarlyReflectionNetwork.h"

namespace solvane {
namespace {

template <typename S1, typename S2, typename S3>
double channel(S1& stage1, S2& stage2, S3& stage3, double input) {
  // All three lines take the same input, so their outputs differ only by delay.
  const ThreeValues o = stage1.step({input, input, input});
  const ThreeValues p = stage2.step(earlyMix(o));
  const ThreeValues q = stage3.step(earlyMix(p));
  return earlyOutput(q);
}

}  // namespace

Stereo EarlyReflectionNetwork::process(Stereo delayed) {
  return {channel(stage1L, stage2L, stage3L, delayed.left), channel(stage1R, stage2R, stage3R, delayed.right)};
}

}  // namespace solvane
