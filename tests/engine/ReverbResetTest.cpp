// Reverb::reset() against a new instance: after any run of blocks, a reset
// instance and a new one with the same seeds give the same bits for the same
// input, at every vector width and in both sample types.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/Reverb.h"
#include "tests/engine/EngineKernelCases.h"

namespace solvane {
namespace {

using KernelCase = testing_support::EngineKernelCase;

constexpr NoiseSeeds kSeeds{0x9e3779b9u, 0x7f4a7c15u};

// Random blocks of noise with random settings and rates; returns the output.
template <typename Sample>
std::vector<Sample> runBlocks(Reverb& reverb, std::mt19937& gen, int frames) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const auto size = static_cast<std::size_t>(frames);
  std::vector<Sample> inL(size), inR(inL.size()), outL(inL.size()), outR(inL.size());
  for (std::size_t i = 0; i < inL.size(); ++i) inL[i] = Sample(2 * unit(gen) - 1), inR[i] = Sample(2 * unit(gen) - 1);
  for (int done = 0; done < frames;) {
    ParameterValues p{unit(gen), unit(gen) < 0.3f ? 1.0f : unit(gen), unit(gen), unit(gen), unit(gen), unit(gen)};
    const float rate = (gen() % 2) ? 44100.0f : 96000.0f;
    const int n = std::min(frames - done, 1 + int(gen() % 3000));
    const Sample* in[2] = {inL.data() + done, inR.data() + done};
    Sample* out[2] = {outL.data() + done, outR.data() + done};
    reverb.process(in, out, n, p, rate);
    done += n;
  }
  outL.insert(outL.end(), outR.begin(), outR.end());
  return outL;
}

class ReverbReset : public testing::TestWithParam<KernelCase> {};

template <typename Sample>
void resetMatchesNew(const EngineKernels& kernels) {
  for (unsigned seed : {1u, 2u, 3u}) {
    auto used = std::make_unique<Reverb>(kSeeds, kernels);
    std::mt19937 dirt(seed);
    // Long enough for the delay lines' ring to wrap more than once.
    runBlocks<Sample>(*used, dirt, 150000 * int(seed));
    used->reset();
    auto fresh = std::make_unique<Reverb>(kSeeds, kernels);
    std::mt19937 a(100 + seed), b(100 + seed);
    const auto fromReset = runBlocks<Sample>(*used, a, 60000);
    const auto fromNew = runBlocks<Sample>(*fresh, b, 60000);
    ASSERT_EQ(std::memcmp(fromReset.data(), fromNew.data(), fromNew.size() * sizeof(Sample)), 0) << "seed " << seed;
    EXPECT_EQ(used->noiseSeedL(), fresh->noiseSeedL());
    EXPECT_EQ(used->noiseSeedR(), fresh->noiseSeedR());
  }
}

TEST_P(ReverbReset, FloatOutputAfterResetIsANewInstancesOutput) { resetMatchesNew<float>(GetParam().kernels); }
TEST_P(ReverbReset, DoubleOutputAfterResetIsANewInstancesOutput) { resetMatchesNew<double>(GetParam().kernels); }

INSTANTIATE_TEST_SUITE_P(Kernels, ReverbReset, testing::ValuesIn(testing_support::everyEngineWidth()),
                         [](const testing::TestParamInfo<KernelCase>& info) { return info.param.name; });

}  // namespace
}  // namespace solvane
