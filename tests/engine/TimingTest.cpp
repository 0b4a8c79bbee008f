#include "engine/Timing.h"

#include <gtest/gtest.h>

namespace solvane {
namespace {

// The latest first arrivals of an impulse through each stage, as their own
// tests measure them: the early reflections' right channel at tick 4473, the
// lowpass's 47 taps, the network's left channel at tick 3367; then three
// curve points.
TEST(Timing, LongestPathIsTheStagesLatestArrivalsInSeries) { EXPECT_EQ(longestPathTicks(), 4473 + 47 + 3367 + 3); }

// At 44.1 kHz "Derez" 1 ticks every frame and 0.5 every second frame (one
// more frame where the phase sum rounds down); the full predelay is 15000
// ticks at the full tick rate; twice the rate halves the tick rate.
TEST(Timing, WetArrivalCountsPredelayAndPathInTheSlowestTickPeriod) {
  struct Case {
    float derez, predelay, rate;
    double frames;
  };
  for (const Case& c : {Case{1.0f, 0.0f, 44100.0f, 7890.0 * 2}, Case{0.5f, 1.0f, 44100.0f, (7500.0 + 7890.0) * 3},
                        Case{1.0f, 0.0f, 88200.0f, 7890.0 * 3}, Case{1.0f, 1.0f, 44100.0f, (15000.0 + 7890.0) * 2}})
    EXPECT_EQ(wetArrivalFrames(c.derez, c.predelay, c.rate), c.frames) << c.derez << " " << c.predelay << " " << c.rate;
}

}  // namespace
}  // namespace solvane
