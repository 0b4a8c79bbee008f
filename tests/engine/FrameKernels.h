// The frame kernels at every width: the processor's own where it runs them,
// and the portable builds of 2, 4 and 8 lanes, for tests that run a stage's
// vector step against its plain one.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/OutputStep.h"
#include "engine/batch/FramePass.h"

namespace solvane::testing_support {

struct FrameKernelCase {
  std::string name;
  batch::FrameKernel kernel;
  friend void PrintTo(const FrameKernelCase& c, std::ostream* os) { *os << c.name; }
};

inline std::vector<FrameKernelCase> frameKernels() {
  std::vector<FrameKernelCase> all;
  for (int lanes : {2, 4, 8}) {
    const batch::FrameKernel native = batch::frameKernelForLanes(lanes);
    if (native.guardFloat) all.push_back({"native" + std::to_string(lanes), native});
    all.push_back({"portable" + std::to_string(lanes), batch::portableFrameKernel(lanes)});
  }
  return all;
}

inline std::string kernelName(const ::testing::TestParamInfo<FrameKernelCase>& info) { return info.param.name; }

// Values where bit tricks could go wrong: zeros, values that round to float
// subnormals or overflow to float infinity, non-finite values, binade edges
// and the guard's thresholds.
inline const std::vector<double> kAwkwardValues = {0.0,
                                                   -0.0,
                                                   1e-40,
                                                   -3e-39,
                                                   1.5e-45,
                                                   0x1p-126,
                                                   0x1.fffffep-127,
                                                   0.75,
                                                   1.0,
                                                   0.99999999,
                                                   -0.99999999,
                                                   0x1.fffffep127,
                                                   0x1.ffffffp127,
                                                   1e300,
                                                   -1e300,
                                                   std::numeric_limits<double>::infinity(),
                                                   -std::numeric_limits<double>::infinity(),
                                                   std::numeric_limits<double>::quiet_NaN(),
                                                   0x1p-149,
                                                   0x1p-150,
                                                   1.18e-23,
                                                   1.1799999e-23,
                                                   5e-324,
                                                   std::numeric_limits<double>::max()};

// Seeds for n frames and the padding past them, from an arbitrary start.
inline std::vector<std::uint32_t> seedsFor(std::size_t n) {
  std::vector<std::uint32_t> seeds(n + batch::kFramePadding);
  std::uint32_t seed = 0xfffff00du;
  for (std::uint32_t& s : seeds) s = seed = advanceSeed(seed);
  return seeds;
}

}  // namespace solvane::testing_support
