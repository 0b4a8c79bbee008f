// The Python module's work without Python: the built-in Solvane through
// host::Renderer on planar float blocks of 512 frames, as solvane.Reverb()
// renders an array (reset, then the array into a new output). Prints one line
// per round: the seconds it took. With THREADS > 1, THREADS instances render
// at once, each in a thread of its own started before the first round and
// kept for all of them, as a pipeline's pool keeps its threads; each thread
// renders RENDERS arrays a round (the machine's ceiling for the Python
// threads' figure). One thread is a pool of one.
//   solvane_host_render FRAMES ROUNDS [THREADS [RENDERS]]
#include <barrier>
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
  const int threads = argc > 3 ? std::atoi(argv[3]) : 1;
  const int renders = argc > 4 ? std::atoi(argv[4]) : 1;
  if (frames < 1 || rounds < 1 || threads < 1 || threads > 256 || renders < 1) {
    std::fprintf(stderr, "usage: solvane_host_render FRAMES ROUNDS [THREADS [RENDERS]]\n");
    return 2;
  }
  std::vector<std::vector<float>> input(2, std::vector<float>(std::size_t(frames)));
  std::uint32_t seed = 1;
  for (auto& channel : input)
    for (float& s : channel) {
      seed = seed * 1664525u + 1013904223u;
      s = float(double(seed >> 8) / double(1u << 24) - 0.5);
    }
  const float* in[2] = {input[0].data(), input[1].data()};
  std::vector<std::unique_ptr<Effect>> effects;
  for (int t = 0; t < threads; ++t) {
    effects.push_back(openBuiltIn(seedsAfterSrand(unsigned(t + 1))));
    effects.back()->prepare(48000, 512, Precision::bits32);
  }
  auto render = [&](Effect& effect) {
    for (int n = 0; n < renders; ++n) {
      effect.reset();
      Renderer<float> renderer(effect, 2, 0.0);
      // Left uninitialised, as the module's new array is.
      const std::unique_ptr<float[]> output(new float[2 * std::size_t(frames)]);
      float* out[2] = {output.get(), output.get() + frames};
      renderer.feed(in, std::size_t(frames), out);
    }
  };
  // Each round: every thread of the pool waits at `start`, renders, and
  // arrives at `done`; the main thread times from the one to the other.
  std::barrier start(threads + 1), done(threads + 1);
  std::vector<std::thread> pool;
  pool.reserve(std::size_t(threads));
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      for (int r = 0; r < rounds; ++r) {
        start.arrive_and_wait();
        render(*effects[std::size_t(t)]);
        done.arrive_and_wait();
      }
    });
  std::vector<double> took;
  took.reserve(std::size_t(rounds));
  for (int r = 0; r < rounds; ++r) {
    start.arrive_and_wait();
    const auto begin = std::chrono::steady_clock::now();
    done.arrive_and_wait();
    took.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
  }
  for (auto& thread : pool) thread.join();
  for (double t : took) std::printf("%.9f\n", t);
  return 0;
}
