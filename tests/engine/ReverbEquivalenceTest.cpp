// The block-wise Reverb against the frame-by-frame ReferenceReverb: long runs
// of noise, silence and impulses with random block lengths, parameter changes
// and sample rates give the same bits at every vector width of the tick
// stages and of the frame passes, in both sample types.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/ReferenceReverb.h"
#include "engine/Reverb.h"
#include "tests/engine/EngineKernelCases.h"

namespace solvane {
namespace {

using KernelCase = testing_support::EngineKernelCase;

// Each width of the tick stages beside the widest frame passes, and each
// width of the frame passes beside the widest tick stages.
std::vector<KernelCase> kernelCases() {
  std::vector<KernelCase> cases;
  const EngineKernels widest = EngineKernels::widest();
  for (int lanes : {2, 4, 8}) {
    for (const auto& [kind, kernels] :
         {std::pair{"native", EngineKernels::forLanes(lanes)}, std::pair{"portable", EngineKernels::portable(lanes)}}) {
      // A kernel set that is not valid adds no case, so the number of tests can vary from one
      // machine to another.
      if (!kernels.valid()) continue;
      const std::string width = std::to_string(lanes);
      // One half varies while the other stays at the widest, so a failing name points at its half:
      // native4 is a tick stage of four lanes, nativeFrames4 a frame pass of four lanes.
      cases.push_back({kind + width, {kernels.tick, lanes, widest.frame, widest.frameLanes}});
      // The std::string around "Frames" is needed: kind is a plain character pointer, and two of
      // those can't be added.
      cases.push_back({kind + std::string("Frames") + width, {widest.tick, widest.tickLanes, kernels.frame, lanes}});
    }
  }
  return cases;
}

ParameterValues randomParameters(std::mt19937& gen) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  ParameterValues p;
  p.regen = unit(gen);
  // The special values get a share of their own, since a plain draw would almost never hit them:
  // derez is exactly 1 in about 30% of sets and predelay exactly 0 in about 40%. The product of
  // two draws leans the other predelays towards short ones.
  p.derez = unit(gen) < 0.3f ? 1.0f : unit(gen);
  p.filter = unit(gen);
  p.earlyRF = unit(gen);
  p.predelay = unit(gen) < 0.4f ? 0.0f : unit(gen) * unit(gen);
  p.dryWet = unit(gen);
  return p;
}

template <typename Sample>
void fillPassage(std::mt19937& gen, std::vector<Sample>& l, std::vector<Sample>& r) {
  std::uniform_real_distribution<float> amplitude(-1.0f, 1.0f);
  switch (gen() % 4) {
    case 0:  // digital silence
      std::fill(l.begin(), l.end(), Sample(0));
      std::fill(r.begin(), r.end(), Sample(0));
      break;
    case 1:  // an impulse in silence
      std::fill(l.begin(), l.end(), Sample(0));
      std::fill(r.begin(), r.end(), Sample(0));
      if (!l.empty()) l[gen() % l.size()] = r[gen() % r.size()] = Sample(1);
      break;
    default:
      for (std::size_t i = 0; i < l.size(); ++i) l[i] = amplitude(gen), r[i] = amplitude(gen);
  }
}

template <typename Sample>
bool sameBits(const std::vector<Sample>& a, const std::vector<Sample>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Sample)) == 0;
}

class ReverbEquivalence : public testing::TestWithParam<KernelCase> {};

template <typename Sample>
void compareLongRun(const KernelCase& kernel, unsigned seed) {
  // The subtraction wraps modulo 2^32: seed 21 gives 4294967275 on the left and 4294967254 on the
  // right.
  const NoiseSeeds seeds{0u - seed, 0u - 2 * seed};
  auto reverb = std::make_unique<Reverb>(seeds, kernel.kernels);
  auto reference = std::make_unique<ReferenceReverb>(seeds);

  std::mt19937 gen(seed);
  const float rates[] = {44100.0f, 48000.0f, 96000.0f, 22050.0f, 8000.0f, 192000.0f};
  float rate = 44100.0f;
  ParameterValues p;
  std::vector<Sample> inL, inR, outL, outR, refL, refR;
  long frames = 0;
  // The run ends by frames and not by blocks, because a block may be empty and then adds nothing.
  for (int block = 0; frames < 600000; ++block) {
    // Parameters hold for about eight blocks and a rate for about forty, so state built up under
    // one setting is carried into the next.
    if (gen() % 8 == 0) p = randomParameters(gen);
    if (gen() % 40 == 0) rate = rates[gen() % 6];
    const std::size_t n = gen() % 5 == 0 ? gen() % 6000 : gen() % 700;
    inL.resize(n), inR.resize(n);
    fillPassage(gen, inL, inR);
    // Both sides start from the same filler, so a frame that only one of the reverbs writes shows
    // up as a difference.
    outL.assign(n, Sample(7)), outR.assign(n, Sample(7));
    refL.assign(n, Sample(7)), refR.assign(n, Sample(7));
    const Sample* in[2] = {inL.data(), inR.data()};
    Sample* out[2] = {outL.data(), outR.data()};
    Sample* ref[2] = {refL.data(), refR.data()};
    reverb->process(in, out, static_cast<std::int32_t>(n), p, rate);
    reference->process(in, ref, static_cast<std::int32_t>(n), p, rate);
    ASSERT_TRUE(sameBits(outL, refL) && sameBits(outR, refR))
        << "block " << block << " (" << n << " frames at frame " << frames << ", rate " << rate << ")";
    // Noise seeds that drift apart are caught in the block where it happens, even if the output
    // does not show it yet.
    ASSERT_EQ(reverb->noiseSeedL(), reference->noiseSeedL());
    ASSERT_EQ(reverb->noiseSeedR(), reference->noiseSeedR());
    frames += static_cast<long>(n);
  }
}

TEST_P(ReverbEquivalence, FloatRunsGiveTheReferenceBits) { compareLongRun<float>(GetParam(), 21); }
TEST_P(ReverbEquivalence, DoubleRunsGiveTheReferenceBits) { compareLongRun<double>(GetParam(), 22); }

// In place, with the default parameters and the most ticks per frame.
TEST_P(ReverbEquivalence, InPlaceDefaultsGiveTheReferenceBits) {
  const NoiseSeeds seeds{4294967291u, 4294934529u};
  auto reverb = std::make_unique<Reverb>(seeds, GetParam().kernels);
  auto reference = std::make_unique<ReferenceReverb>(seeds);
  std::mt19937 gen(23);
  std::uniform_real_distribution<float> amplitude(-1.0f, 1.0f);
  std::vector<float> a(4096), b;
  for (int block = 0; block < 60; ++block) {
    for (float& x : a) x = amplitude(gen);
    // The input is copied because the in-place call overwrites it, while the reference has to read
    // the same samples.
    b = a;
    const std::int32_t n = 1 + static_cast<std::int32_t>(gen() % 4096);
    float* io[2] = {a.data(), a.data()};  // both channels on one buffer, as a host may pass
    const float* in[2] = {b.data(), b.data()};
    std::vector<float> refL(n), refR(n);
    float* ref[2] = {refL.data(), refR.data()};
    reference->process(in, ref, n, ParameterValues{}, 44100.0f);
    reverb->process(io, io, n, ParameterValues{}, 44100.0f);
    // Both output channels land in one buffer, and the expected content is the right channel. So
    // each frame's right sample must be stored after its left one.
    ASSERT_EQ(std::memcmp(a.data(), refR.data(), n * sizeof(float)), 0) << "block " << block;
  }
}

// Ticks three frames apart in short blocks leave the last vector's lanes
// past the block's ticks, which run ahead: a change of any one of the
// controls they use (Regen, EarlyRF, Filter) between blocks, alone, must
// run them again with the new value.
TEST_P(ReverbEquivalence, OneTickControlChangedAloneGivesTheReferenceBits) {
  const std::pair<const char*, float ParameterValues::*> controls[] = {
      {"Regen", &ParameterValues::regen}, {"EarlyRF", &ParameterValues::earlyRF}, {"Filter", &ParameterValues::filter}};
  for (const auto& [name, changed] : controls) {
    const NoiseSeeds seeds{4294967279u, 4294967231u};
    auto reverb = std::make_unique<Reverb>(seeds, GetParam().kernels);
    auto reference = std::make_unique<ReferenceReverb>(seeds);
    std::mt19937 gen(24);
    std::uniform_real_distribution<float> amplitude(-1.0f, 1.0f);
    ParameterValues p;
    p.derez = 0.5f;  // a tick every third frame at 44.1 kHz
    p.regen = p.earlyRF = p.filter = 0.3f;
    const std::int32_t sizes[] = {37, 5, 64, 3, 130, 1, 22};
    std::vector<float> inL(130), inR(130), outL(130), outR(130), refL(130), refR(130);
    for (int block = 0; block < 400; ++block) {
      if (block % 3 == 2) p.*changed = p.*changed == 0.3f ? 0.8f : 0.3f;
      const std::int32_t n = sizes[block % 7];
      for (std::int32_t i = 0; i < n; ++i) inL[i] = amplitude(gen), inR[i] = amplitude(gen);
      const float* in[2] = {inL.data(), inR.data()};
      float* out[2] = {outL.data(), outR.data()};
      float* ref[2] = {refL.data(), refR.data()};
      reverb->process(in, out, n, p, 44100.0f);
      reference->process(in, ref, n, p, 44100.0f);
      ASSERT_TRUE(std::memcmp(outL.data(), refL.data(), n * sizeof(float)) == 0 &&
                  std::memcmp(outR.data(), refR.data(), n * sizeof(float)) == 0)
          << name << " changed, block " << block;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, ReverbEquivalence, testing::ValuesIn(kernelCases()),
                         [](const testing::TestParamInfo<KernelCase>& info) { return info.param.name; });

}  // namespace
}  // namespace solvane
