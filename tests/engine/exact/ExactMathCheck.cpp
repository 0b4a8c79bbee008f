// exact-math-check [threads]: checks exactSin and exactCube on every input the
// engine can give them, against MPFR, and prints the count of wrong results
// (0 is the only pass) and the run time. Exit status 0 when none is wrong.
//
// Sine: every float "Filter" in 0..1 gives sincFreq f as the block controls
// derive it (every value up to 1/pi gives 0.5, checked once), and the taps
// need sin(m * f) for m = 1..23 (tap 24 - m is the same value, and -x is
// checked beside x): 333 million sines, each against MPFR.
// Cube: every float "Regen" in 0..1 (1,065,353,217 values), a = 1 - Regen,
// each against MPFR's exact cube rounded once.
// Beside the counts it prints how often the platform's std::sin and std::pow
// differ from the correctly rounded values, for comparison.
#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "engine/BlockControls.h"
#include "engine/ExactMath.h"
#include "engine/ParameterValues.h"
#include "tests/engine/exact/MpfrReference.h"

namespace {

using solvane::exactCube;
using solvane::exactSin;
using solvane::test::mpfrCube;
using solvane::test::mpfrSin;

constexpr std::uint32_t kOneBits = 0x3f800000;  // 1.0f: the floats 0..1 are the bit patterns 0..kOneBits

struct Counts {
  std::atomic<std::uint64_t> values{0}, inputs{0}, wrong{0}, libraryWrong{0}, libraryWrongValues{0};
};

double sincFreqOf(std::uint32_t filterBits) {
  solvane::ParameterValues p;
  p.filter = std::bit_cast<float>(filterBits);
  return solvane::deriveBlockControls(p, 44100.0f).sincFreq;
}

void checkSines(std::uint32_t first, std::uint32_t last, Counts& counts) {
  for (std::uint32_t bits = first; bits < last; ++bits) {
    const double f = sincFreqOf(bits);
    if (f == 0.5 && bits != 0) continue;  // the same taps as Filter 0
    bool libraryWrong = false;
    for (int m = 1; m < 24; ++m) {
      const double x = static_cast<double>(m) * f;
      const double got = exactSin(x);
      const double want = mpfrSin(x);
      counts.inputs.fetch_add(1, std::memory_order_relaxed);
      if (got != want || exactSin(-x) != -want) {
        counts.wrong.fetch_add(1, std::memory_order_relaxed);
        if (counts.wrong.load() <= 10) std::printf("wrong sine: x %a got %a want %a\n", x, got, want);
      }
      if (std::sin(x) != want) libraryWrong = true;
    }
    counts.libraryWrongValues.fetch_add(libraryWrong ? 1 : 0, std::memory_order_relaxed);
    counts.values.fetch_add(1, std::memory_order_relaxed);
  }
}

void checkCubes(std::uint32_t first, std::uint32_t last, Counts& counts) {
  for (std::uint32_t bits = first; bits < last; ++bits) {
    const double a = 1.0 - static_cast<double>(std::bit_cast<float>(bits));
    const double want = mpfrCube(a);
    const double got = exactCube(a);
    counts.inputs.fetch_add(1, std::memory_order_relaxed);
    if (got != want) {
      counts.wrong.fetch_add(1, std::memory_order_relaxed);
      if (counts.wrong.load() <= 10) std::printf("wrong cube: a %a got %a want %a\n", a, got, want);
    }
    if (std::pow(a, 3.0) != want) counts.libraryWrong.fetch_add(1, std::memory_order_relaxed);
  }
}

// Runs check over the floats 0..1 in chunks on `threads` threads; returns seconds.
template <typename Check>
double runAll(unsigned threads, Check check) {
  const auto start = std::chrono::steady_clock::now();
  std::atomic<std::uint32_t> next{0};
  constexpr std::uint32_t kChunk = 1 << 16;
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (std::uint32_t first; (first = next.fetch_add(kChunk)) <= kOneBits;)
        check(first, std::min(first + kChunk, kOneBits + 1));
    });
  }
  for (std::thread& w : workers) w.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned threads = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : std::thread::hardware_concurrency();
  if (threads == 0) {
    std::fprintf(stderr, "usage: exact-math-check [threads]\n");
    return 2;
  }
  Counts sines;
  const double sineSeconds = runAll(threads, [&](std::uint32_t a, std::uint32_t b) { checkSines(a, b, sines); });
  std::printf(
      "sine: %llu inputs (m * sincFreq for every float Filter 0..1, m = 1..23), %llu wrong; %.1f s on %u threads\n",
      static_cast<unsigned long long>(sines.inputs), static_cast<unsigned long long>(sines.wrong), sineSeconds,
      threads);
  std::printf("  std::sin: some tap not correctly rounded for %llu of the %llu distinct sincFreq values\n",
              static_cast<unsigned long long>(sines.libraryWrongValues), static_cast<unsigned long long>(sines.values));
  Counts cubes;
  const double cubeSeconds = runAll(threads, [&](std::uint32_t a, std::uint32_t b) { checkCubes(a, b, cubes); });
  std::printf("cube: %llu inputs (1 - Regen for every float Regen 0..1), %llu wrong; %.1f s on %u threads\n",
              static_cast<unsigned long long>(cubes.inputs), static_cast<unsigned long long>(cubes.wrong), cubeSeconds,
              threads);
  std::printf("  std::pow(a, 3.0): %llu not correctly rounded\n", static_cast<unsigned long long>(cubes.libraryWrong));
  return sines.wrong == 0 && cubes.wrong == 0 ? 0 : 1;
}
