// The tick stages' batch kernels at every width (the processor's own where it
// runs them, and the portable builds of 2, 4 and 8 lanes), and a driver that
// runs a stage batch by batch, for tests of a stage's vector step against its
// rule of one tick.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/batch/TickBatch.h"

namespace solvane::testing_support {

struct TickKernelCase {
  std::string name;
  batch::TickStageKernels kernels;
  friend void PrintTo(const TickKernelCase& c, std::ostream* os) { *os << c.name; }
};

inline std::vector<TickKernelCase> tickKernels() {
  std::vector<TickKernelCase> all;
  for (int lanes : {2, 4, 8}) {
    const batch::TickStageKernels native = batch::tickStageKernelsForLanes(lanes);
    if (native.early) all.push_back({"native" + std::to_string(lanes), native});
    all.push_back({"portable" + std::to_string(lanes), batch::portableTickStageKernels(lanes)});
  }
  return all;
}

inline std::string tickKernelName(const ::testing::TestParamInfo<TickKernelCase>& info) { return info.param.name; }

// Batch lengths from 1 to a whole batch, odd ones among them, until `ticks`.
inline std::vector<int> batchLengths(int ticks, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<int> lengths = {1, 7, batch::kMaxBatchTicks, 3, 13};
  int total = 0;
  for (int n : lengths) total += n;
  while (total < ticks) {
    const int n = std::min<int>(1 + static_cast<int>(gen() % batch::kMaxBatchTicks), ticks - total);
    lengths.push_back(n);
    total += n;
  }
  return lengths;
}

// A signal of noise with awkward values in it: zeros of both signs, denormals,
// huge values, and runs of silence.
inline std::vector<double> awkwardSignal(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  const double awkward[] = {0.0, -0.0, 5e-324, -1e-310, 0x1p-1022, 1e300, -1e300, 1e-30};
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned pick = gen() % 16;
    x[i] = pick == 0 ? awkward[gen() % std::size(awkward)] : (i / 700) % 3 == 2 ? 0.0 : noise(gen);
  }
  return x;
}

inline bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Junk past a batch's ticks, where the kernel runs padding ticks: it must not
// reach a real tick's result.
inline constexpr double kPaddingJunk = 1e300;

}  // namespace solvane::testing_support
