/*
 * Runs blocks of audio through the reverb engine and compares the output with exact values, with a
 * second engine or with bounds. Buffers holds one stereo input and output, fillNoise gives it
 * repeatable audio, and processAll or processRange passes it to the engine. State carries over
 * from block to block, so tests that compare two engines copy one from the other and then feed
 * both the same audio. Where the output holds noise, the test steps its own seeds with
 * advanceSeed, in time with the frames.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "engine/OutputStep.h"
#include "engine/Reverb.h"

namespace solvane {
namespace {

// The vectors start at zero, so a test that writes a few input samples leaves silence in the rest;
// the impulse test relies on this.
template <typename Sample>
struct Buffers {
  explicit Buffers(std::size_t frames) : inL(frames), inR(frames), outL(frames), outR(frames) {}
  std::vector<Sample> inL, inR, outL, outR;
};

// Processes frames [begin, begin + count) of the buffers as one block.
template <typename Sample>
void processRange(Reverb& reverb, Buffers<Sample>& b, std::size_t begin, std::size_t count, const ParameterValues& p,
                  float rate = 44100) {
  const Sample* in[2] = {b.inL.data() + begin, b.inR.data() + begin};
  Sample* out[2] = {b.outL.data() + begin, b.outR.data() + begin};
  reverb.process(in, out, static_cast<std::int32_t>(count), p, rate);
}

template <typename Sample>
void processAll(Reverb& reverb, Buffers<Sample>& b, const ParameterValues& p, float rate = 44100) {
  processRange(reverb, b, 0, b.inL.size(), p, rate);
}

// Random audio in +-amplitude, float-representable so both paths see the same input.
template <typename Sample>
void fillNoise(Buffers<Sample>& b, unsigned seed, float amplitude = 0.5f) {
  // Left and right draw in turn from one generator, so buffers of equal size filled from the same
  // seed hold the same audio, which the comparisons of two engines need.
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-amplitude, amplitude);
  for (std::size_t i = 0; i < b.inL.size(); ++i) {
    b.inL[i] = dist(gen);
    b.inR[i] = dist(gen);
  }
}

// Both seeds lie just below 2^32, by 7296 and 17295, so guard noise of seed * 1.18e-17 starts near
// its largest size.
constexpr NoiseSeeds kSeeds{4294960000u, 4294950001u};

ParameterValues busy() {
  ParameterValues p;
  p.regen = 0.9f;
  p.derez = 0.3f;
  p.filter = 0.7f;
  p.earlyRF = 0.8f;
  p.predelay = 0.05f;
  p.dryWet = 0.6f;
  return p;
}

// The weights 0.25 and 0.75 are exact in binary, so equality can be asked for. It also shows that
// the wet part of the first frame is exactly zero: seed noise of 1e-8 would already change these
// doubles.
TEST(Reverb, FirstFrameAfterCreationIsTheDryInputAlone) {
  auto reverb = std::make_unique<Reverb>(kSeeds);
  Buffers<double> b(1);
  b.inL[0] = 0.3;
  b.inR[0] = -0.7;
  ParameterValues p;
  p.dryWet = 0.25f;
  processAll(*reverb, b, p);
  EXPECT_EQ(b.outL[0], 0.3 * 0.75);
  EXPECT_EQ(b.outR[0], -0.7 * 0.75);
}

TEST(Reverb, EmptyBlockWritesNothingAndChangesNothing) {
  auto reverb = std::make_unique<Reverb>(kSeeds);
  Buffers<double> warmUp(5000);
  fillNoise(warmUp, 1);
  processAll(*reverb, warmUp, busy());
  // The copy is made after the warm-up, so both engines carry the same filled state and not merely
  // the same seeds.
  auto twin = std::make_unique<Reverb>(*reverb);

  Buffers<float> empty(4);
  std::fill(empty.outL.begin(), empty.outL.end(), 7.0f);
  std::fill(empty.outR.begin(), empty.outR.end(), 7.0f);
  // Negative counts must act as empty too; taken as unsigned, -1 would become 4294967295 frames.
  for (std::int32_t frames : {0, -1, std::numeric_limits<std::int32_t>::min()}) {
    const float* in[2] = {empty.inL.data(), empty.inR.data()};
    float* out[2] = {empty.outL.data(), empty.outR.data()};
    reverb->process(in, out, frames, busy(), 44100);
  }
  EXPECT_EQ(empty.outL, std::vector<float>(4, 7.0f));
  EXPECT_EQ(empty.outR, std::vector<float>(4, 7.0f));
  EXPECT_EQ(reverb->noiseSeedL(), twin->noiseSeedL());
  EXPECT_EQ(reverb->noiseSeedR(), twin->noiseSeedR());

  // Equal seeds do not prove equal delay contents, so both engines now play the same audio to
  // bring out a difference in the rest of the state.
  Buffers<double> a(3000), c(3000);
  fillNoise(a, 2);
  fillNoise(c, 2);
  processAll(*reverb, a, busy());
  processAll(*twin, c, busy());
  EXPECT_EQ(a.outL, c.outL);
  EXPECT_EQ(a.outR, c.outR);
}

// With "Dry/Wet" 0 the output is the guarded input, so the guard shows directly.
struct GuardCase {
  double input;
  bool replaced;
};

class InputGuard : public testing::TestWithParam<GuardCase> {};

// The guard noise of a frame uses the seed as it stands before that frame's step, so the
// comparison comes first and advanceSeed last. On the left, frame 0 gives 4294960000 * 1.18e-17,
// about 5.068e-8.
TEST_P(InputGuard, ReplacesNearZeroAndNonFiniteSamplesWithSeedNoise) {
  constexpr int kFrames = 64;
  auto reverb = std::make_unique<Reverb>(kSeeds);
  std::uint32_t seedL = reverb->noiseSeedL(), seedR = reverb->noiseSeedR();
  Buffers<double> b(kFrames);
  std::fill(b.inL.begin(), b.inL.end(), GetParam().input);
  std::fill(b.inR.begin(), b.inR.end(), GetParam().input);
  ParameterValues p;
  p.dryWet = 0.0f;
  processAll(*reverb, b, p);
  for (int i = 0; i < kFrames; ++i) {
    if (GetParam().replaced) {
      ASSERT_EQ(b.outL[i], double(seedL) * 1.18e-17) << "frame " << i;
      ASSERT_EQ(b.outR[i], double(seedR) * 1.18e-17) << "frame " << i;
      // A 32-bit seed cannot pass this bound: 2^32 * 1.18e-17 is about 5.0681e-8.
      ASSERT_LT(b.outL[i], 5.07e-8);
      if (i > 0) {
        ASSERT_NE(b.outL[i], b.outL[i - 1]);
      }
    } else {
      ASSERT_EQ(b.outL[i], GetParam().input) << "frame " << i;
      ASSERT_EQ(b.outR[i], GetParam().input) << "frame " << i;
    }
    seedL = advanceSeed(seedL);
    seedR = advanceSeed(seedR);
  }
}

// The values -1.17e-23 and 1.19e-23 bracket the magnitude where replacement stops. Both zeros, a
// denormal, NaN and the infinities must be replaced, while a finite value as large as 1e300 passes
// unchanged.
INSTANTIATE_TEST_SUITE_P(Samples, InputGuard,
                         testing::Values(GuardCase{0.0, true}, GuardCase{-0.0, true}, GuardCase{1e-24, true},
                                         GuardCase{-1.17e-23, true}, GuardCase{1e-310, true},
                                         GuardCase{std::numeric_limits<double>::quiet_NaN(), true},
                                         GuardCase{std::numeric_limits<double>::infinity(), true},
                                         GuardCase{-std::numeric_limits<double>::infinity(), true},
                                         GuardCase{1.19e-23, false}, GuardCase{-0.5, false}, GuardCase{1e300, false}));

TEST(Reverb, DryWetZeroPassesTheInputExactlyWhileTheReverbRuns) {
  auto reverb = std::make_unique<Reverb>(kSeeds);
  Buffers<double> b(20000);
  fillNoise(b, 3);
  ParameterValues p = busy();
  p.dryWet = 0.0f;
  processAll(*reverb, b, p);
  EXPECT_EQ(b.outL, b.inL);
  EXPECT_EQ(b.outR, b.inR);
}

// "Dry/Wet" 1 with the early reflections at full level and no predelay or
// feedback: an impulse at frame 100 fills ticks 50 and 51 (one tick every two
// frames), and the shortest early paths (1729 ticks right, 2938 left, one
// eighth each) then show through the curve, times 0.125, and nothing of the
// dry signal before. Tick k falls on frame 2k; frame 2k + 1 shows B + A.
TEST(Reverb, DryWetOneGivesTheCurveAloneWithTheEarlyReflectionTiming) {
  auto reverb = std::make_unique<Reverb>(kSeeds);
  Buffers<double> b(6000);
  b.inL[100] = b.inR[100] = 1.0;
  // Derez keeps its default, and the frame numbers below hold only for the one tick per two frames
  // that it gives.
  ParameterValues p;
  p.regen = 0.0f;
  p.earlyRF = 1.0f;
  p.predelay = 0.0f;
  p.dryWet = 1.0f;
  processAll(*reverb, b, p);

  constexpr double kTolerance = 1e-6;  // the seed noise of silent input
  // On the right, tick 50 arrives at tick 50 + 1729 = 1779, which falls on frame 3558; the curve
  // first leaves zero one frame later, at 2 * 1779 + 1 = 3559.
  for (int i = 0; i < 3559; ++i) ASSERT_NEAR(b.outR[i], 0.0, kTolerance) << "frame " << i;
  const double unit = 0.125 * 0.125;
  // One tick adds unit = 0.015625 over four frames, and tick 51 does the same two frames later.
  // Frames 3559 to 3562 and 3561 to 3564 overlap, which doubles 3561 and 3562, and 3565 is back at
  // zero.
  const double expectedR[] = {unit, unit, 2 * unit, 2 * unit, unit, unit, 0.0};
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(b.outR[3559 + i], expectedR[i], kTolerance) << "frame " << 3559 + i;

  // The same sum for the left gives 2 * (50 + 2938) + 1 = 5977, and this path arrives with its
  // sign turned.
  for (int i = 0; i < 5977; ++i) ASSERT_NEAR(b.outL[i], 0.0, kTolerance) << "frame " << i;
  EXPECT_NEAR(b.outL[5977], -unit, kTolerance);
}

// The 32-bit output is the 64-bit output plus the noise of the stored exponent,
// rounded to float; both paths advance the seeds once per frame.
TEST(Reverb, FloatOutputIsTheDoubleOutputDitheredAndBothLeaveTheSameSeeds) {
  constexpr int kFrames = 30000;
  auto wide = std::make_unique<Reverb>(kSeeds);
  auto narrow = std::make_unique<Reverb>(*wide);
  std::uint32_t seedL = wide->noiseSeedL(), seedR = wide->noiseSeedR();

  Buffers<double> d(kFrames);
  Buffers<float> f(kFrames);
  fillNoise(f, 4);
  for (int i = 10000; i < 12000; ++i) f.inL[i] = f.inR[i] = 0.0f;  // let the guard act too
  for (int i = 0; i < kFrames; ++i) d.inL[i] = f.inL[i], d.inR[i] = f.inR[i];
  processAll(*wide, d, busy(), 48000);
  processAll(*narrow, f, busy(), 48000);

  // The noise is added in double and the sum rounded to float once; rounding the value before
  // adding could give other bits.
  auto dithered = [](double value, std::uint32_t seed) { return float(value + ditherNoise(value, seed)); };
  for (int i = 0; i < kFrames; ++i) {
    // Dither takes the seed after the frame's step, unlike the guard, which takes it before, so
    // here the advance precedes the comparison.
    seedL = advanceSeed(seedL);
    seedR = advanceSeed(seedR);
    ASSERT_EQ(f.outL[i], dithered(d.outL[i], seedL)) << "frame " << i;
    ASSERT_EQ(f.outR[i], dithered(d.outR[i], seedR)) << "frame " << i;
  }
  EXPECT_EQ(wide->noiseSeedL(), seedL);
  EXPECT_EQ(wide->noiseSeedR(), seedR);
  EXPECT_EQ(narrow->noiseSeedL(), seedL);
  EXPECT_EQ(narrow->noiseSeedR(), seedR);
}

struct SplitCase {
  ParameterValues params;
  float rate;
};

class BlockSplits : public testing::TestWithParam<SplitCase> {};

TEST_P(BlockSplits, RandomBlockSizesGiveTheSameOutputAsOneBlock) {
  constexpr std::size_t kFrames = 40000;
  auto whole = std::make_unique<Reverb>(kSeeds);
  auto split = std::make_unique<Reverb>(*whole);
  Buffers<double> a(kFrames), b(kFrames);
  fillNoise(a, 5);
  fillNoise(b, 5);
  processAll(*whole, a, GetParam().params, GetParam().rate);

  std::mt19937 gen(6);
  // Size 0 is among the possible draws: such a block leaves begin where it is, and the loop draws
  // again.
  std::uniform_int_distribution<std::size_t> size(0, 700);
  for (std::size_t begin = 0; begin < kFrames;) {
    const std::size_t count = std::min(size(gen), kFrames - begin);
    processRange(*split, b, begin, count, GetParam().params, GetParam().rate);
    begin += count;
  }
  EXPECT_EQ(a.outL, b.outL);
  EXPECT_EQ(a.outR, b.outR);
}

ParameterValues defaults() { return {}; }
INSTANTIATE_TEST_SUITE_P(Settings, BlockSplits,
                         testing::Values(SplitCase{defaults(), 44100}, SplitCase{busy(), 48000},
                                         SplitCase{busy(), 192000}));

// With the same arrays as input and output, the engine must read a frame's input before it writes
// that frame, and must not come back to it in the buffer.
TEST(Reverb, SharedInputAndOutputBuffersGiveTheSameResult) {
  constexpr std::size_t kFrames = 8000;
  auto separate = std::make_unique<Reverb>(kSeeds);
  auto inPlace = std::make_unique<Reverb>(*separate);
  Buffers<float> a(kFrames);
  fillNoise(a, 7);
  std::vector<float> l = a.inL, r = a.inR;
  processAll(*separate, a, busy());
  float* io[2] = {l.data(), r.data()};
  inPlace->process(io, io, static_cast<std::int32_t>(kFrames), busy(), 44100);
  EXPECT_EQ(l, a.outL);
  EXPECT_EQ(r, a.outR);
}

TEST(Reverb, EachDrawOfSeedsTakesTheNextRandValues) {
  std::srand(99);
  std::uint32_t expected[4];
  for (auto& e : expected) {
    // A zero is skipped and the next value taken. The subtraction wraps modulo 2^32, so 1 becomes
    // 4294967295.
    int r;
    do r = std::rand();
    while (r == 0);
    e = 0u - static_cast<std::uint32_t>(r);
  }
  std::srand(99);
  // Two statements fix the order: the first engine takes the first two values, left then right,
  // and the second engine the next two.
  auto first = std::make_unique<Reverb>(drawNoiseSeeds());
  auto second = std::make_unique<Reverb>(drawNoiseSeeds());
  EXPECT_EQ(first->noiseSeedL(), expected[0]);
  EXPECT_EQ(first->noiseSeedR(), expected[1]);
  EXPECT_EQ(second->noiseSeedL(), expected[2]);
  EXPECT_EQ(second->noiseSeedR(), expected[3]);
}

// Host values that would otherwise break the engine for good: a "Regen" that
// makes the loop gain exceed 1, a NaN "Filter", NaN and infinite input samples.
// Each is followed by normal audio, and every output stays finite and bounded.
TEST(Reverb, HostilePassagesLeaveTheReverbFiniteAndBounded) {
  auto reverb = std::make_unique<Reverb>(kSeeds);
  const ParameterValues normal = busy();
  auto withRegen = [&](float regen) {
    ParameterValues p = normal;
    p.regen = regen;
    return p;
  };
  auto withFilter = [&](float filter) {
    ParameterValues p = normal;
    p.filter = filter;
    return p;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();

  struct Passage {
    ParameterValues params;
    std::size_t frames;
    bool poisonInput;
  };
  // A normal passage follows each hostile one, so damage kept in the state shows there. The finite
  // feedback values out of range run for 300000 frames, about 6.8 s at 44.1 kHz, which gives a
  // growing loop time to show.
  const Passage passages[] = {
      {normal, 20000, false}, {withRegen(1.5f), 300000, false},
      {normal, 20000, false}, {withRegen(-0.5f), 300000, false},
      {normal, 20000, false}, {withFilter(nan), 5000, false},
      {normal, 20000, false}, {withRegen(inf), 5000, false},
      {normal, 20000, false}, {normal, 5000, true},
      {normal, 50000, false},
  };
  unsigned seed = 10;
  for (const Passage& passage : passages) {
    Buffers<float> b(passage.frames);
    fillNoise(b, seed++);
    if (passage.poisonInput) {
      b.inL[100] = nan;
      b.inR[200] = nan;
      b.inL[300] = inf;
      b.inR[400] = -inf;
    }
    processAll(*reverb, b, passage.params);
    for (std::size_t i = 0; i < passage.frames; ++i) {
      ASSERT_TRUE(std::isfinite(b.outL[i]) && std::isfinite(b.outR[i])) << "frame " << i;
      // The bound is eight times the 0.5 peak of the noise.
      ASSERT_LT(std::fabs(b.outL[i]), 4.0f) << "frame " << i;
      ASSERT_LT(std::fabs(b.outR[i]), 4.0f) << "frame " << i;
    }
  }
}

}  // namespace
}  // namespace solvane
