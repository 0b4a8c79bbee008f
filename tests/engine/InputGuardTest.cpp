// The input guard's vector step at every width against its rule, on awkward values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/InputGuard.h"
#include "tests/engine/FrameKernels.h"

namespace solvane {
namespace {

using testing_support::frameKernels;
using testing_support::kAwkwardValues;
using testing_support::kernelName;
using testing_support::seedsFor;

class GuardKernel : public testing::TestWithParam<testing_support::FrameKernelCase> {};

// The guarded value is guardInput's, and the term the decimation clock's
// (previous + value) * step, for float and double input, over whole vectors and
// a ragged tail; nothing is written past the frames' padding.
template <typename Sample>
void checkGuardPass(const batch::FrameKernel& kernel, int frames) {
  constexpr double kSentinel = 7.0, kStep = 0.5, kLast = 0.25;
  const std::vector<std::uint32_t> seeds = seedsFor(kAwkwardValues.size());
  const std::vector<Sample> in(kAwkwardValues.begin(), kAwkwardValues.begin() + frames);
  const std::size_t band = frames + batch::kFramePadding;
  std::vector<double> dry(band + 8, kSentinel), term(band + 8, kSentinel);
  if constexpr (sizeof(Sample) == sizeof(float))
    kernel.guardFloat(in.data(), frames, seeds.data(), kLast, kStep, dry.data(), term.data());
  else kernel.guardDouble(in.data(), frames, seeds.data(), kLast, kStep, dry.data(), term.data());
  double previous = kLast;
  for (int f = 0; f < frames; ++f) {
    const double expected = guardInput(static_cast<double>(in[f]), seeds[f]);
    EXPECT_EQ(std::memcmp(&dry[f], &expected, sizeof expected), 0) << "input " << in[f] << " gave " << dry[f];
    const double expectedTerm = (previous + expected) * kStep;
    EXPECT_EQ(std::memcmp(&term[f], &expectedTerm, sizeof expectedTerm), 0) << "term of input " << in[f];
    previous = expected;
  }
  for (std::size_t i = band; i < dry.size(); ++i) EXPECT_TRUE(dry[i] == kSentinel && term[i] == kSentinel) << i;
}

TEST_P(GuardKernel, GuardsLikeTheRuleOfOneSample) {
  const int n = static_cast<int>(kAwkwardValues.size());
  for (int frames : {n, n - 3, 1}) {
    checkGuardPass<float>(GetParam().kernel, frames);
    checkGuardPass<double>(GetParam().kernel, frames);
  }
}

// The rule itself, on the thresholds.
TEST(GuardInput, ReplacesBelowTheFloorAndNonFiniteValues) {
  const std::uint32_t seed = 4000000000u;
  const double noise = 4000000000.0 * 1.18e-17;
  const struct {
    double in, out;
  } cases[] = {{1.18e-23, 1.18e-23}, {-1.18e-23, -1.18e-23}, {1.1799999e-23, noise}, {0.0, noise},       {-0.0, noise},
               {0.5, 0.5},           {1e308, 1e308},         {INFINITY, noise},      {-INFINITY, noise}, {NAN, noise}};
  for (const auto& c : cases) EXPECT_EQ(guardInput(c.in, seed), c.out) << c.in;
}

INSTANTIATE_TEST_SUITE_P(Widths, GuardKernel, testing::ValuesIn(frameKernels()), kernelName);

}  // namespace
}  // namespace solvane
