// The floor: how many additions, multiplications, loads and stores the
// reverb's arithmetic needs per tick and per frame, counted from its
// definition rather than from any implementation, and what that is in
// instructions per stereo frame for a vector unit of a given width (every
// tick stage vectorises across ticks, the frame loop across frames, only the
// xorshift noise seeds stay serial).
#include <chrono>
#include <cstdio>

namespace {

struct Ops {
  int add, mul, load, store, other;  // other: conversions, compares, integer ops
  int total() const { return add + mul + load + store + other; }
};

constexpr Ops operator+(Ops a, Ops b) {
  return {a.add + b.add, a.mul + b.mul, a.load + b.load, a.store + b.store, a.other + b.other};
}
constexpr Ops twice(Ops a) { return a + a; }

// Per channel and tick.
constexpr Ops kPredelay{0, 0, 1, 1, 0};
// 9 line steps; two 3-way mixes of 2 adds per line; output sum of 3 and × 1/8.
constexpr Ops kEarly{6 + 6 + 2, 1, 9, 9, 0};
// One history store; 47 products summed from 0.0; × 1/4 × √f (taps stay in registers).
constexpr Ops kSinc{47, 47 + 2, 47, 1, 0};
// Six inputs (gain product plus filtered sample); 36 line steps; six stage
// mixes of 30 operations each (prefix sums of the five-value sums shared:
// 18 adds, 6 doublings, 6 subtractions); the one-pole smoothing; the output sum.
constexpr Ops kNetwork{6 + 6 * 30 + 3 + 5, 6 + 1 + 1, 36, 36, 0};
// New curve point: network output + early reflections × level, stored.
constexpr Ops kTickResult{1, 1, 0, 1, 0};

// Per channel and frame (the phase and its complement counted once below).
// Input load and widening, the guard (magnitude and compare), the
// accumulation, the curve (6 multiplies, 4 adds) read from 3 stored points,
// the mix (3 multiplies, 1 add), the output store.
constexpr Ops kFrameCommon{1 + 4 + 1, 3 + 6 + 3, 1 + 3, 1, 1 + 2};
// 32-bit output: round and widen for the exponent, exponent bits (2), xorshift
// (6), seed to double, offset, scale, power of two (2), multiply, add, round.
constexpr Ops kDither{2, 2, 0, 0, 2 + 2 + 6 + 1 + 2 + 1};
constexpr Ops kSeedsOnly{0, 0, 0, 0, 6};
constexpr Ops kPhase{2, 0, 0, 0, 1};   // phase step, 1 − phase, tick compare
constexpr int kSerialSeedOps = 6 * 2;  // xorshift steps cannot run across frames
// Doublings (x + x) among the additions: they may run as products by 2. Per
// channel and tick: six per network stage mix, one in the smoothing's 3x.
constexpr int kDoublings = 6 * 6 + 1;

// The tick step from "Derez" and the sample rate, as the block set-up makes it.
double derezStep(float derez, double sampleRate) {
  const double u = 1.0 / (derez / (sampleRate * 2.2675736961451248e-05));
  const double s = 1.0 / static_cast<int>(u);
  return s < 0.0005 ? 0.0005 : s > 1.0 ? 1.0 : s;
}

double ticksPerFrame(double derezStep) {
  double phase = 0.0;
  int frames = 0;
  do {
    phase += derezStep;
    ++frames;
  } while (!(phase > 1.0));
  return 1.0 / frames;
}

void printStage(const char* name, Ops perChannel) {
  const Ops both = twice(perChannel);
  std::printf("| %s | %d | %d | %d | %d | %d | %d |\n", name, both.add, both.mul, both.load, both.store, both.other,
              both.total());
}

// The core clock, from a chain of dependent integer additions (one per cycle
// on every x86 core); 0 where the chain cannot be written.
double measuredGigahertz() {
#if defined(__x86_64__) || defined(__i386__)
  constexpr long kSteps = 400000000;
  unsigned long x = 0;
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < kSteps; i += 8)
    asm volatile(
        "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
        "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0"
        : "+r"(x));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return kSteps / seconds * 1e-9;
#else
  return 0.0;
#endif
}

}  // namespace

int main() {
  std::printf("Operations per tick, both channels\n\n");
  std::printf("| stage | add | mul | load | store | other | total |\n|---|---:|---:|---:|---:|---:|---:|\n");
  printStage("predelay", kPredelay);
  printStage("early reflections", kEarly);
  printStage("sinc lowpass", kSinc);
  printStage("feedback network", kNetwork);
  printStage("curve point", kTickResult);
  const Ops tick = twice(kPredelay + kEarly + kSinc + kNetwork + kTickResult);
  std::printf("| **tick** | %d | %d | %d | %d | %d | %d |\n\n", tick.add, tick.mul, tick.load, tick.store, tick.other,
              tick.total());

  const Ops frameFloat = twice(kFrameCommon + kDither) + kPhase;
  const Ops frameDouble = twice(kFrameCommon + kSeedsOnly) + kPhase;
  std::printf("Operations per stereo frame outside ticks: float %d, double %d\n\n", frameFloat.total(),
              frameDouble.total());

  struct Setting {
    const char* name;
    float derez;
    double sampleRate;
  } settings[] = {{"defaults (44.1 kHz)", 1.0f, 44100.0},
                  {"Derez 0.5", 0.5f, 44100.0},
                  {"Derez 0.1", 0.1f, 44100.0},
                  {"96 kHz", 1.0f, 96000.0}};
  std::printf("Floor per stereo frame (float samples): operations, and instructions for a vector unit of\n");
  std::printf("2 doubles (SSE2), 4 (AVX2), 8 (AVX-512)\n\n");
  std::printf("| setting | ticks/frame | operations | SSE2 | AVX2 | AVX-512 |\n|---|---:|---:|---:|---:|---:|\n");
  for (const Setting& s : settings) {
    const double rate = ticksPerFrame(derezStep(s.derez, s.sampleRate));
    const double ops = tick.total() * rate + frameFloat.total();
    double widths[3];
    for (int w = 0; w < 3; ++w) {
      const int lanes = 2 << w;
      widths[w] = tick.total() * rate / lanes + double(frameFloat.total() - kSerialSeedOps) / lanes + kSerialSeedOps;
    }
    std::printf("| %s | %.4f | %.0f | %.0f | %.0f | %.0f |\n", s.name, rate, ops, widths[0], widths[1], widths[2]);
  }

  // A processor that issues two vector additions and two vector products per
  // cycle (and nothing else on those pipes) needs at least this many cycles
  // for the arithmetic alone: the additions that cannot be products on their
  // two pipes, or all of it on the four.
  std::printf("\nArithmetic floor in cycles per stereo frame (float samples), two add and two multiply pipes\n\n");
  std::printf("| setting | additions | products | SSE2 | AVX2 | AVX-512 |\n|---|---:|---:|---:|---:|---:|\n");
  for (const Setting& s : settings) {
    const double rate = ticksPerFrame(derezStep(s.derez, s.sampleRate));
    const double adds = tick.add * rate + frameFloat.add, muls = tick.mul * rate + frameFloat.mul;
    const double onlyAdds = adds - 2 * kDoublings * rate;
    double cycles[3];
    for (int w = 0; w < 3; ++w) {
      const int lanes = 2 << w;
      const double addBound = onlyAdds / lanes / 2, allBound = (adds + muls) / lanes / 4;
      cycles[w] = addBound > allBound ? addBound : allBound;
    }
    std::printf("| %s | %.0f | %.0f | %.1f | %.1f | %.1f |\n", s.name, adds, muls, cycles[0], cycles[1], cycles[2]);
  }
  const double gigahertz = measuredGigahertz();
  if (gigahertz > 0.0)
    std::printf("\nCore clock measured now: %.2f GHz, so 1 cycle per frame is %.3f ns per frame\n", gigahertz,
                1.0 / gigahertz);
  return 0;
}
