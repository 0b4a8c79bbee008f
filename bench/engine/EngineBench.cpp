// The engine's cost split by stage: each stage stepped once per iteration
// (one tick), and the whole engine per frame at a few settings. Pink noise in.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/PinkNoise.h"
#include "engine/BlockControls.h"
#include "engine/Reverb.h"

namespace {

constexpr std::size_t kNoise = 1 << 14;
constexpr solvane::NoiseSeeds kSeeds{4294967295u, 4294934529u};

// Built on the first call, which the benchmarks using it make before their timed loops, so
// generating the noise is not measured.
const std::vector<double>& noise() {
  static const std::vector<double> kValues = [] {
    std::vector<double> v(kNoise);
    bench::PinkNoise pink(12345u);
    for (double& x : v) x = pink.next();
    return v;
  }();
  return kValues;
}

// Steps a fresh Stage once per iteration; its state carries from tick to tick. Both channels read
// one noise buffer, the right one 7 samples ahead so that they differ: at i = 16380 it wraps to
// sample 3. The step's result is handed to DoNotOptimize, without which the compiler could drop
// the work.
template <typename Stage, typename Step>
void perTick(benchmark::State& state, Step step) {
  auto stage = std::make_unique<Stage>();
  const std::vector<double>& in = noise();
  std::size_t i = 0;
  for (auto _ : state) {
    const solvane::Stereo out = step(*stage, solvane::Stereo{in[i], in[(i + 7) % kNoise]});
    benchmark::DoNotOptimize(out);
    i = (i + 1) % kNoise;
  }
  state.SetItemsProcessed(state.iterations());
}

void Predelay(benchmark::State& state) {
  const auto length = static_cast<std::int32_t>(state.range(0));
  perTick<solvane::PredelayLine>(state, [&](auto& s, solvane::Stereo x) { return s.process(x, length); });
}
BENCHMARK(Predelay)->Arg(0)->Arg(7500);

void EarlyReflections(benchmark::State& state) {
  perTick<solvane::EarlyReflectionNetwork>(state, [](auto& s, solvane::Stereo x) { return s.process(x); });
}
BENCHMARK(EarlyReflections);

void Sinc(benchmark::State& state) {
  // prepared belongs to the lambda, which is made anew on each call of Sinc, so the first tick of
  // each run prepares the filter; later ticks pay only for the test of the flag.
  perTick<solvane::SincLowpass>(state, [prepared = false](auto& s, solvane::Stereo x) mutable {
    if (!prepared) s.prepare(0.7853981633974483), prepared = true;
    return s.process(x);
  });
}
BENCHMARK(Sinc);

void SincPrepare(benchmark::State& state) {  // once per block
  auto sinc = std::make_unique<solvane::SincLowpass>();
  // Stepping f makes consecutive calls compute the taps for different values, from 0.5 up to about
  // 1.5 and round again.
  double f = 0.5;
  for (auto _ : state) {
    sinc->prepare(f);
    benchmark::DoNotOptimize(sinc->taps());
    f = f < 1.5 ? f + 0.01 : 0.5;
  }
}
BENCHMARK(SincPrepare);

void BlockControls(benchmark::State& state) {  // once per block with a new parameter value
  solvane::ParameterValues p;
  float regen = 0.0f;
  for (auto _ : state) {
    p.regen = regen;
    benchmark::DoNotOptimize(solvane::deriveBlockControls(p, 44100.0f));
    regen = regen < 1.0f ? regen + 0.000123f : 0.0f;
  }
}
BENCHMARK(BlockControls);

void FeedbackNetwork(benchmark::State& state) {
  perTick<solvane::FeedbackNetwork>(state, [](auto& s, solvane::Stereo x) { return s.process(x, 0.00114); });
}
BENCHMARK(FeedbackNetwork);

// The whole engine, per frame (the counter "frame" is the time per stereo frame).
template <typename Sample>
void Engine(benchmark::State& state, float derez, float sampleRate) {
  const auto block = static_cast<std::int32_t>(state.range(0));
  // One engine serves all iterations, so its state carries on from block to block.
  auto reverb = std::make_unique<solvane::Reverb>(kSeeds);
  const std::vector<Sample> left = [&] {
    // The extra block of samples lets a read run on past kNoise without wrapping: even an offset
    // of 16383 plus 4096 frames stays within 20480.
    std::vector<Sample> v(kNoise + block);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<Sample>(noise()[i % kNoise]);
    return v;
  }();
  std::vector<Sample> outL(block), outR(block);
  solvane::ParameterValues p;
  p.derez = derez;
  std::size_t offset = 0;
  for (auto _ : state) {
    const Sample* in[2] = {left.data() + offset, left.data() + (offset + 3) % kNoise};
    Sample* out[2] = {outL.data(), outR.data()};
    reverb->process(in, out, block, p, sampleRate);
    benchmark::DoNotOptimize(outL.data());
    offset = (offset + block) % kNoise;
  }
  state.SetItemsProcessed(state.iterations() * block);
  // The invariant rate multiplies block by the iterations and divides by the time; kInvert turns
  // frames per second into seconds per frame, so 5.12 us for 512 frames shows as 10 ns.
  state.counters["frame"] = benchmark::Counter(
      static_cast<double>(block), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Plain names for the two sample types, as the capture macro forms the reported name from the
// function name, such as EngineFloat/defaults/512.
void EngineFloat(benchmark::State& state, float derez, float rate) { Engine<float>(state, derez, rate); }
void EngineDouble(benchmark::State& state, float derez, float rate) { Engine<double>(state, derez, rate); }

// Derez 0 ticks once in 2001 frames: nearly all of the cost is the frame loop
// (guard, accumulation, curve, mix, output step).
BENCHMARK_CAPTURE(EngineFloat, frameLoop, 0.0f, 44100.0f)->Arg(512);
BENCHMARK_CAPTURE(EngineDouble, frameLoop, 0.0f, 44100.0f)->Arg(512);
BENCHMARK_CAPTURE(EngineFloat, defaults, 1.0f, 44100.0f)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK_CAPTURE(EngineDouble, defaults, 1.0f, 44100.0f)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK_CAPTURE(EngineFloat, derez0_5, 0.5f, 44100.0f)->Arg(512);
BENCHMARK_CAPTURE(EngineFloat, derez0_1, 0.1f, 44100.0f)->Arg(512);
BENCHMARK_CAPTURE(EngineFloat, rate96k, 1.0f, 96000.0f)->Arg(512);

}  // namespace

BENCHMARK_MAIN();
