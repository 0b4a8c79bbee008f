// The vector frame passes at every width on the values where bit tricks could
// go wrong: zeros, values that round to float subnormals or overflow to float
// infinity, non-finite values, binade edges and the guard's thresholds. The
// expected values come from the scalar output step and the guard's rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/DecimationState.h"
#include "engine/OutputStep.h"
#include "engine/batch/FramePass.h"
#include "engine/batch/TickBatch.h"

namespace solvane {
namespace {

struct Kernel {
  std::string name;
  batch::FrameKernel kernel;
};

std::vector<Kernel> kernels() {
  std::vector<Kernel> all;
  for (int lanes : {2, 4, 8}) {
    const batch::FrameKernel native = batch::frameKernelForLanes(lanes);
    if (native.guardFloat) all.push_back({"native" + std::to_string(lanes), native});
    all.push_back({"portable" + std::to_string(lanes), batch::portableFrameKernel(lanes)});
  }
  return all;
}

constexpr double inf = std::numeric_limits<double>::infinity();
const std::vector<double> awkwardValues = {
    0.0, -0.0, 1e-40, -3e-39, 1.5e-45, 0x1p-126, 0x1.fffffep-127, 0.75, 1.0, 0.99999999, -0.99999999,
    0x1.fffffep127, 0x1.ffffffp127, 1e300, -1e300, inf, -inf, std::numeric_limits<double>::quiet_NaN(),
    0x1p-149, 0x1p-150, 1.18e-23, 1.1799999e-23, 5e-324, std::numeric_limits<double>::max()};

std::vector<std::uint32_t> seedsFor(std::size_t n) {
  std::vector<std::uint32_t> seeds(n + batch::framePadding);
  std::uint32_t seed = 0xfffff00du;
  for (std::uint32_t& s : seeds) s = seed = advanceSeed(seed);
  return seeds;
}

class FramePass : public testing::TestWithParam<Kernel> {};

// With wet 0 and dry gain 1 the mix is the dry value itself (plus +0.0), so the
// stored float is the dithered dry value.
TEST_P(FramePass, DitherMatchesTheScalarOutputStep) {
  const std::size_t n = awkwardValues.size();
  std::vector<double> dry = awkwardValues, phase(n + batch::framePadding, 1.0), points(3 + batch::framePadding, 0.0);
  dry.resize(n + batch::framePadding);
  std::vector<std::int32_t> index(n + batch::framePadding, 0);
  const std::vector<std::uint32_t> seeds = seedsFor(n);
  const batch::FrameCurve curve{phase.data(), index.data(), points.data(), 0.0, 1.0, -1};
  for (int frames : {static_cast<int>(n), static_cast<int>(n) - 3}) {
    std::vector<float> out(n, 7.0f);
    GetParam().kernel.outputFloat(curve, dry.data(), seeds.data(), out.data(), frames);
    for (int f = 0; f < static_cast<int>(n); ++f) {
      const double mix = dry[f] * 1.0 + 0.0;
      const float expected = f < frames ? static_cast<float>(mix + ditherNoise(mix, seeds[f])) : 7.0f;
      EXPECT_EQ(std::memcmp(&out[f], &expected, sizeof expected), 0)
          << "value " << dry[f] << ": " << out[f] << " instead of " << expected << " (" << frames << " frames)";
    }
  }
}

TEST_P(FramePass, GuardReplacesNearZeroAndNonFiniteInput) {
  const std::size_t n = awkwardValues.size();
  const std::vector<std::uint32_t> seeds = seedsFor(n);
  std::vector<double> dry(n + batch::framePadding), term(n + batch::framePadding);
  const double step = 0.5, last = 0.25;
  GetParam().kernel.guardDouble(awkwardValues.data(), static_cast<int>(n), seeds.data(), last, step, dry.data(),
                                term.data());
  double previous = last;
  for (std::size_t f = 0; f < n; ++f) {
    const double x = awkwardValues[f];
    const double expected =
        (!std::isfinite(x) || std::fabs(x) < 1.18e-23) ? static_cast<double>(seeds[f]) * 1.18e-17 : x;
    EXPECT_EQ(std::memcmp(&dry[f], &expected, sizeof expected), 0) << "input " << x << " gave " << dry[f];
    const double expectedTerm = (previous + expected) * step;
    EXPECT_EQ(std::memcmp(&term[f], &expectedTerm, sizeof expectedTerm), 0) << "term of input " << x;
    previous = expected;
  }
}

TEST_P(FramePass, PairSumsKeepTheGroupingOfTheRunningSum) {
  // -0.0 + 0.0 is +0.0: a sum that skipped the restart value would keep -0.0.
  const std::vector<double> term = {-0.0, -0.0, 1e16, 1.0, 1.0, 1e16, 3.0, -3.0, 0.1, 0.2, -0.0, 5.0,
                                    2.5, -0.0, 0.0,  -0.0, 7.0, 1e-300, 1e300, -1e300, 0, 0, 0, 0};
  const int ticks = 10;
  std::vector<double> sums(ticks + batch::framePadding, 9.0);
  GetParam().kernel.pairSums(term.data(), ticks, sums.data());
  for (int i = 0; i < ticks; ++i) {
    double sum = 0.0;
    sum = term[2 * i] + sum;
    sum = term[2 * i + 1] + sum;
    EXPECT_EQ(std::memcmp(&sums[i], &sum, sizeof sum), 0) << "tick " << i;
  }
  EXPECT_FALSE(std::signbit(sums[0]));
}

// A chunk that ticks on every second frame, from its first or its second
// frame: the curve at each frame is the scalar curve through the three points
// the index names, whichever way the kernel finds them.
TEST_P(FramePass, CurveOfTwoFrameTicksUsesTheIndexedPoints) {
  const int frames = 37;
  std::vector<double> points(3 + frames + batch::maxLanes + 8), dry(frames + batch::framePadding);
  for (std::size_t i = 0; i < points.size(); ++i) points[i] = std::ldexp(static_cast<double>(i * 7919 % 61) - 30.0, -5);
  for (int f = 0; f < frames; ++f) dry[f] = 0.001 * (f % 5);
  for (int first : {0, 1}) {
    std::vector<double> phase(frames + batch::framePadding);
    std::vector<std::int32_t> index(frames + batch::framePadding);
    for (int f = 0; f < frames + batch::framePadding; ++f) {
      phase[f] = (f - first) % 2 == 0 ? 0.0 : 1.0;
      index[f] = (f + 2 - first) / 2;
    }
    for (int paired : {-1, first}) {
      const batch::FrameCurve curve{phase.data(), index.data(), points.data(), 0.75, 0.25, paired};
      std::vector<double> out(frames);
      GetParam().kernel.outputDouble(curve, dry.data(), out.data(), frames);
      for (int f = 0; f < frames; ++f) {
        const double* p = points.data() + index[f];
        const double expected = curveValue(p[0], p[1], p[2], phase[f]) * 0.125 * 0.75 + dry[f] * 0.25;
        EXPECT_EQ(std::memcmp(&out[f], &expected, sizeof expected), 0)
            << "frame " << f << ", first tick " << first << ", paired " << paired;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, FramePass, testing::ValuesIn(kernels()),
                         [](const testing::TestParamInfo<Kernel>& info) { return info.param.name; });

}  // namespace
}  // namespace solvane
