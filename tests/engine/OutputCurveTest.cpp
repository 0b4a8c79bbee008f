// The output curve's vector step at every width against curveValue and mixFrame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/OutputCurve.h"
#include "engine/batch/TickBatch.h"
#include "tests/engine/FrameKernels.h"

namespace solvane {
namespace {

using testing_support::frameKernels;
using testing_support::kernelName;

class CurveKernel : public testing::TestWithParam<testing_support::FrameKernelCase> {};

// A chunk that ticks on every second frame (from its first or second frame)
// or on every third (from its first, second or third): the curve at each
// frame is the scalar curve through the three points the index names,
// whether the kernel reads the index or the layout. 37 frames leave a
// partial vector at every width, and at every width a group of three
// vectors without its last ones.
TEST_P(CurveKernel, CurveOfRegularTicksUsesTheIndexedPoints) {
  const int frames = 37;
  std::vector<double> points(3 + frames + batch::kMaxLanes + 8), dry(frames + batch::kFramePadding);
  for (std::size_t i = 0; i < points.size(); ++i) points[i] = std::ldexp(static_cast<double>(i * 7919 % 61) - 30.0, -5);
  for (int f = 0; f < frames; ++f) dry[f] = 0.001 * (f % 5);
  struct Layout {
    int period, first, layout;
  };
  for (const Layout l : {Layout{2, 0, 0}, Layout{2, 1, 1}, Layout{3, 0, 2}, Layout{3, 1, 3}, Layout{3, 2, 4}}) {
    std::vector<double> phase(frames + batch::kFramePadding);
    std::vector<std::int32_t> index(frames + batch::kFramePadding);
    for (int f = 0; f < frames + batch::kFramePadding; ++f) {
      const int sinceTick = ((f - l.first) % l.period + l.period) % l.period;
      phase[f] = sinceTick / static_cast<double>(l.period);
      index[f] = (f + l.period - l.first) / l.period;
    }
    for (int layout : {-1, l.layout}) {
      const FrameCurve curve{phase.data(), index.data(), points.data(), 0.75, 0.25, layout};
      std::vector<double> out(frames);
      GetParam().kernel.outputDouble(curve, dry.data(), out.data(), frames);
      for (int f = 0; f < frames; ++f) {
        const double* p = points.data() + index[f];
        const double expected = mixFrame(curveValue(p[0], p[1], p[2], phase[f]), dry[f], 0.75, 0.25);
        EXPECT_EQ(std::memcmp(&out[f], &expected, sizeof expected), 0)
            << "frame " << f << ", period " << l.period << ", first tick " << l.first << ", layout " << layout;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, CurveKernel, testing::ValuesIn(frameKernels()), kernelName);

}  // namespace
}  // namespace solvane
