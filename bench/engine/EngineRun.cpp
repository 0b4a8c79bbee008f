// Runs the engine alone on pink noise, untimed, for instruction counts per
// vector width under callgrind; the default settings unless DEREZ is given:
//   solvane_engine_run LANES FRAMES [float|double] [DEREZ]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/PinkNoise.h"
#include "engine/Reverb.h"

namespace {

// Calls the engine in blocks of 512 until at least frames are done, so a count that is not a
// multiple is rounded up: 1000 runs 1024. Zero or less runs nothing.
template <typename Sample>
void run(solvane::Reverb& reverb, long frames, const solvane::ParameterValues& p) {
  constexpr int kBlock = 512;
  const auto noise = bench::pinkNoiseStereo<Sample>(1 << 16);
  std::vector<Sample> outL(kBlock), outR(kBlock);
  for (long done = 0; done < frames; done += kBlock) {
    // Wraps at 65024, which is 127 blocks, so offset plus a whole block stays inside the 65536
    // samples.
    const std::size_t offset = static_cast<std::size_t>(done) % (noise[0].size() - kBlock);
    const Sample* in[2] = {noise[0].data() + offset, noise[1].data() + offset};
    Sample* out[2] = {outL.data(), outR.data()};
    reverb.process(in, out, kBlock, p, 44100.0f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: solvane_engine_run LANES FRAMES [float|double] [DEREZ]\n");
    return 1;
  }
  // The width is checked before the engine is built; atoi turns text without a number into 0.
  const solvane::EngineKernels kernels = solvane::EngineKernels::forLanes(std::atoi(argv[1]));
  if (!kernels.valid()) {
    std::fprintf(stderr, "this processor or build has no %s-lane kernel\n", argv[1]);
    return 1;
  }
  auto reverb = std::make_unique<solvane::Reverb>(solvane::NoiseSeeds{4294967295u, 4294934529u}, kernels);
  const long frames = std::atol(argv[2]);
  solvane::ParameterValues p;
  // DEREZ is the fourth argument, so it needs the sample type before it; any third word but double
  // runs float.
  if (argc > 4) p.derez = static_cast<float>(std::atof(argv[4]));
  if (argc > 3 && std::strcmp(argv[3], "double") == 0) run<double>(*reverb, frames, p);
  else run<float>(*reverb, frames, p);
  return 0;
}
