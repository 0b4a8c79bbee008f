// The Python module's work without Python: the built-in Solvane through
// host::Renderer on planar float blocks of 512 frames, as solvane.Reverb()
// renders an array. Prints one line per round: the seconds it took. With
// THREADS > 1, each round is THREADS instances rendering at once, each in a
// thread of its own (the machine's ceiling for the Python threads' figure).
//   solvane_host_render FRAMES ROUNDS [THREADS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "host/Effect.h"
#include "host/Render.h"

int main(int argc, char** argv) {
  using namespace solvane::host;
  const long frames = argc > 1 ? std::atol(argv[1]) : 480000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  if (frames < 1 || rounds < 1) {
    std::fprintf(stderr, "usage: solvane_host_render FRAMES ROUNDS\n");
    return 2;
  }
  std::vector<std::vector<float>> input(2, std::vector<float>(std::size_t(frames)));
  std::uint32_t seed = 1;
  for (auto& channel : input)
    for (float& s : channel) {
      seed = seed * 1664525u + 1013904223u;
      s = float(double(seed >> 8) / double(1u << 24) - 0.5);
    }
  const int threads = argc > 3 ? std::atoi(argv[3]) : 1;
  if (threads < 1 || threads > 256) return 2;
  const float* in[2] = {input[0].data(), input[1].data()};
  std::vector<std::unique_ptr<Effect>> effects;
  for (int t = 0; t < threads; ++t) {
    effects.push_back(openBuiltIn(seedsAfterSrand(unsigned(t + 1))));
    effects.back()->prepare(48000, 512, Precision::bits32);
  }
  auto render = [&](Effect& effect) {
    effect.reset();
    Renderer<float> renderer(effect, 2, 0.0);
    Renderer<float>::Channels output(2);
    for (auto& channel : output) channel.reserve(std::size_t(frames));
    renderer.feed(in, std::size_t(frames), output);
  };
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    if (threads == 1) {
      render(*effects[0]);
    } else {
      std::vector<std::thread> running;
      running.reserve(effects.size());
      for (auto& effect : effects) running.emplace_back(render, std::ref(*effect));
      for (auto& thread : running) thread.join();
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.9f\n", took.count());
  }
  return 0;
}
