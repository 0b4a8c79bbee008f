#include "engine/EarlyReflectionNetwork.h"

namespace solvane {
namespace {

using Three = std::array<double, 3>;

// Each line gets the sum of the other two outputs minus its own.
Three mix(const Three& o) {
  return {(o[2] + o[1]) - o[0], (o[2] + o[0]) - o[1], (o[1] + o[0]) - o[2]};
}

template <typename S1, typename S2, typename S3>
double channel(S1& stage1, S2& stage2, S3& stage3, double input) {
  const Three o = stage1.step({input, input, input});
  const Three p = stage2.step(mix(o));
  const Three q = stage3.step(mix(p));
  return ((q[1] + q[0]) + q[2]) * 0.125;
}

}  // namespace

Stereo EarlyReflectionNetwork::process(Stereo delayed) {
  return {channel(stage1L, stage2L, stage3L, delayed.left),
          channel(stage1R, stage2R, stage3R, delayed.right)};
}

}  // namespace solvane
