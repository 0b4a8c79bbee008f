/*
 * Checks the numbers that deriveBlockControls computes from the parameters and the sample rate,
 * then the DecimationState that uses one of them, the derez step, as its phase increment. The
 * control tests fill a ParameterValues, derive once and compare one result, mostly from tables of
 * cases that include out-of-range and non-finite input. The DecimationState tests drive addFrame
 * by hand: it adds frames to tickSum and returns true on a tick, after which pushCurvePoints
 * supplies the next point of the output curve. Expected values are compared exactly, so a change
 * in rounding or in float versus double arithmetic fails here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "engine/BlockControls.h"
#include "engine/DecimationState.h"
#include "engine/Reverb.h"

namespace solvane {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
// Infinity is not treated as a very large value: the tables expect it to read as 0, while a finite
// 1e30f clamps to the upper end.
constexpr float kInf = std::numeric_limits<float>::infinity();

ParameterValues withDerez(float derez) {
  ParameterValues p;
  p.derez = derez;
  return p;
}

struct DerezCase {
  float derez;
  float sampleRate;
  // Phase added per frame, held within 0.0005 to 1. At 96000 Hz and derez 1 the quotient is about
  // 2.18, which truncates to 2 and gives 1/2; at 22050 Hz it is 0.5, which truncates to 0 and ends
  // at the upper clamp.
  double step;
};

class DerezStep : public testing::TestWithParam<DerezCase> {};

TEST_P(DerezStep, IsOneOverTheTruncatedTicksPerFrameClamped) {
  const DerezCase& c = GetParam();
  EXPECT_EQ(deriveBlockControls(withDerez(c.derez), c.sampleRate).derezStep, c.step);
}

INSTANTIATE_TEST_SUITE_P(Examples, DerezStep,
                         testing::Values(DerezCase{1.0f, 44100, 1.0}, DerezCase{0.5f, 44100, 0.5},
                                         DerezCase{1.0f, 96000, 0.5}, DerezCase{1.0f, 22050, 1.0},
                                         DerezCase{0.01f, 44100, 1.0 / 100},
                                         DerezCase{1.0f / 3, 44100, 0.5},        // u = 2.99999991 truncates to 2
                                         DerezCase{0.0005f, 44100, 1.0 / 1999},  // u = 1999.9999
                                         DerezCase{0.0004f, 44100, 0.0005}, DerezCase{0.0f, 44100, 0.0005},
                                         DerezCase{1e-12f, 44100, 0.0005},  // quotient overflows 32 bits
                                         DerezCase{-0.5f, 44100, 0.0005}, DerezCase{1.0f, 0, 1.0},
                                         DerezCase{0.0f, 0, 0.0005},  // 0/0
                                         DerezCase{kNan, 44100, 0.0005}, DerezCase{kInf, 44100, 0.0005},
                                         DerezCase{2.0f, 96000, 0.5}));  // clamped to 1 (2 would give 1.0)

TEST(DerezStep, OverflowingOrNaNQuotientTakesTheMostNegativeN) {
  // Both give N = -2147483648, whose reciprocal is below the lower clamp.
  EXPECT_EQ(derezStep(1.0f, 3e9), 0.0005);
  // Calling derezStep directly gets the NaN past the parameter cleaning in deriveBlockControls, so
  // the conversion to an integer is itself under test.
  EXPECT_EQ(derezStep(1.0f, std::numeric_limits<double>::quiet_NaN()), 0.0005);
  EXPECT_EQ(derezStep(1.0f, std::numeric_limits<double>::infinity()), 0.0005);
}

struct PredelayCase {
  float predelay;
  float derez;
  // The product is rounded to float before the step is applied, then truncated: 0.0002f gives 3,
  // and at derez 0.5 that is 1.5, so 1.
  std::int32_t length;
};

class PredelayLength : public testing::TestWithParam<PredelayCase> {};

TEST_P(PredelayLength, IsTheSinglePrecisionProductTimesDerezStepTruncated) {
  const PredelayCase& c = GetParam();
  ParameterValues p = withDerez(c.derez);
  p.predelay = c.predelay;
  EXPECT_EQ(deriveBlockControls(p, 44100).predelayLength, c.length);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, PredelayLength,
    testing::Values(PredelayCase{1.0f, 1.0f, 15000}, PredelayCase{1.0f, 0.5f, 7500}, PredelayCase{0.0f, 1.0f, 0},
                    // 0.0002f * 15000 is 2.99999992 in double but rounds to 3 in float.
                    PredelayCase{0.0002f, 1.0f, 3}, PredelayCase{0.0006f, 1.0f, 9}, PredelayCase{0.0002f, 0.5f, 1},
                    // Out of range or non-finite values stay inside the line.
                    PredelayCase{2.0f, 1.0f, 15000}, PredelayCase{1e30f, 1.0f, 15000}, PredelayCase{-1.0f, 1.0f, 0},
                    PredelayCase{kNan, 1.0f, 0}, PredelayCase{kInf, 1.0f, 0}));

struct RegenCase {
  float regen;
  double gain;
};

class RegenGain : public testing::TestWithParam<RegenCase> {};

// The cube is that of 1 - regen: at 0.5 it is 0.125, which leaves 0.875 of the factor.
TEST_P(RegenGain, IsOneMinusTheCubeTimesTheFixedFactor) {
  ParameterValues p;
  p.regen = GetParam().regen;
  EXPECT_EQ(deriveBlockControls(p, 44100).regenGain, GetParam().gain);
}

INSTANTIATE_TEST_SUITE_P(Examples, RegenGain,
                         testing::Values(RegenCase{0.0f, 0.0}, RegenCase{1.0f, 0.001302083203125},
                                         RegenCase{0.5f, 0.875 * 0.001302083203125},
                                         // Clamped into 0..1, non-finite reads as 0.
                                         RegenCase{1.5f, 0.001302083203125}, RegenCase{-0.5f, 0.0},
                                         RegenCase{kNan, 0.0}, RegenCase{kInf, 0.0}, RegenCase{-kInf, 0.0}));

struct FilterCase {
  float filter;
  double sincFreq;
};

class SincFreq : public testing::TestWithParam<FilterCase> {};

// The floor applies to the product, not to the parameter: 0.3183 x pi/2 is about 0.49998, just low
// enough to be raised to 0.5.
TEST_P(SincFreq, IsFilterTimesHalfPiButAtLeastHalfARadian) {
  ParameterValues p;
  p.filter = GetParam().filter;
  EXPECT_EQ(deriveBlockControls(p, 44100).sincFreq, GetParam().sincFreq);
}

INSTANTIATE_TEST_SUITE_P(Examples, SincFreq,
                         testing::Values(FilterCase{0.5f, std::numbers::pi / 4}, FilterCase{1.0f, std::numbers::pi / 2},
                                         FilterCase{0.3183f, 0.5}, FilterCase{0.0f, 0.5}, FilterCase{-1.0f, 0.5},
                                         FilterCase{kNan, 0.5}, FilterCase{kInf, 0.5},
                                         // Clamped into 0..1 first.
                                         FilterCase{1e30f, std::numbers::pi / 2},
                                         FilterCase{2.0f, std::numbers::pi / 2}));

TEST(BlockControls, LevelsAndMix) {
  ParameterValues p;
  p.earlyRF = 0.25f;
  p.dryWet = 0.75f;
  BlockControls c = deriveBlockControls(p, 48000);
  EXPECT_EQ(c.earlyLevel, 0.25);
  EXPECT_EQ(c.wet, 0.75);
  EXPECT_EQ(c.dryGain, 0.25);
  EXPECT_EQ(c.overallScale, 48000 * 2.2675736961451248e-05);

  // p is reused, so only the two fields set here change. Negative infinity reads as 0, which
  // leaves the signal fully dry.
  p.earlyRF = kNan;
  p.dryWet = -kInf;
  c = deriveBlockControls(p, 48000);
  EXPECT_EQ(c.earlyLevel, 0.0);
  EXPECT_EQ(c.wet, 0.0);
  EXPECT_EQ(c.dryGain, 1.0);

  // Out of range: clamped into 0..1.
  p.earlyRF = 1e30f;
  // Close to the largest float but still finite, so it clamps to 1 where infinity would give 0.
  p.dryWet = 3.4e38f;
  c = deriveBlockControls(p, 48000);
  EXPECT_EQ(c.earlyLevel, 1.0);
  EXPECT_EQ(c.wet, 1.0);
  EXPECT_EQ(c.dryGain, 0.0);
  p.earlyRF = -1.0f;
  p.dryWet = -1e30f;
  c = deriveBlockControls(p, 48000);
  EXPECT_EQ(c.earlyLevel, 0.0);
  EXPECT_EQ(c.wet, 0.0);
  EXPECT_EQ(c.dryGain, 1.0);
}

struct PeriodCase {
  int n;
  // Calls to addFrame per tick, counting the one that ticks. Ten steps of 0.1 sum to just below
  // 1.0 and need an eleventh; nine steps of 1/9 land just above it and need no tenth.
  int frames;
};

class TickPeriod : public testing::TestWithParam<PeriodCase> {};

// The tick fires only once the phase is strictly above 1.0, and the excess is
// dropped, so every period is the same.
TEST_P(TickPeriod, DependsOnHowTheSumOfNStepsRounds) {
  DecimationState state;
  // A new state starts at phase 1.0 and would tick on its first frame, making the first period
  // shorter than the others.
  state.phase = 0.0;
  const double step = 1.0 / GetParam().n;
  for (int period = 0; period < 3; ++period) {
    // Starts at 1 because the call that ends the loop never reaches the increment.
    int frames = 1;
    while (!state.addFrame(0.0, 0.0, step)) ++frames;
    EXPECT_EQ(frames, GetParam().frames) << "period " << period;
    EXPECT_EQ(state.phase, 0.0);
  }
}

INSTANTIATE_TEST_SUITE_P(ByN, TickPeriod,
                         testing::Values(PeriodCase{1, 2}, PeriodCase{2, 3}, PeriodCase{3, 4}, PeriodCase{8, 9},
                                         PeriodCase{9, 9}, PeriodCase{10, 11}, PeriodCase{11, 11}, PeriodCase{16, 17},
                                         PeriodCase{100, 100}, PeriodCase{2000, 2001}));

TEST(DecimationState, TickSumAveragesPairsOfFramesSinceTheLastTick) {
  DecimationState state;
  EXPECT_TRUE(state.addFrame(1.0, 2.0, 0.5));  // starts at phase 1.0: ticks at once
  // The first frame is paired with silence: (0 + 1) x 0.5.
  EXPECT_EQ(state.tickSum[0], 0.5);
  state.pushCurvePoints(0.0, 0.0);
  EXPECT_FALSE(state.addFrame(3.0, 4.0, 0.5));
  EXPECT_FALSE(state.addFrame(5.0, 6.0, 0.5));
  // The frame that ticked still serves as the left half of the next pair, but its 0.5 is no longer
  // in the sum: 2 + 4 = 6, not 6.5.
  EXPECT_EQ(state.tickSum[0], (1.0 + 3.0) * 0.5 + (3.0 + 5.0) * 0.5);
  EXPECT_EQ(state.tickSum[1], (2.0 + 4.0) * 0.5 + (4.0 + 6.0) * 0.5);
  // Two steps of 0.5 only reach 1.0, so the third frame after the tick is the one that fires.
  EXPECT_TRUE(state.addFrame(0.0, 0.0, 0.5));
}

struct CurveCase {
  double phase;
  double value;
};

class OutputCurve : public testing::TestWithParam<CurveCase> {};

// Points C = 8, B = 4, A = 2 (oldest first): Bezier(C, B, A) at the phase, plus B.
TEST_P(OutputCurve, RunsFromCPlusBToBPlusA) {
  DecimationState state;
  state.pushCurvePoints(8.0, -8.0);
  state.pushCurvePoints(4.0, -4.0);
  state.pushCurvePoints(2.0, -2.0);
  state.phase = GetParam().phase;
  EXPECT_EQ(state.curve(0), GetParam().value);
  // The second channel holds the negated points, so mixing up the channels would flip the sign.
  EXPECT_EQ(state.curve(1), -GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Phases, OutputCurve,
                         testing::Values(CurveCase{0.0, 12.0}, CurveCase{1.0, 6.0},
                                         CurveCase{0.5, 0.25 * 8 + 0.5 * 4 + 0.25 * 2 + 4},
                                         CurveCase{0.25, 0.5625 * 8 + 0.375 * 4 + 0.0625 * 2 + 4}));

}  // namespace
}  // namespace solvane
