// The delay lines' arena as the lines use it: a value stored `span` slots
// above the write index is read back at the index `span` ticks later, across
// the ring's end or the plain buffer's slide, and a copy goes on alike.
#include "engine/batch/LineArena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using solvane::batch::LineArena;

constexpr std::int32_t kSpan = 3001, kStore = 16, kSlide = 700;

// The value stored at tick t: distinct for every tick.
double tickValue(std::int64_t t) { return static_cast<double>(t) + 0.5; }

// Runs batches of 1..kStore ticks from tick `from` to `to`: each stores its
// ticks above the live slots and reads the ticks stored kSpan ticks before.
// Returns the ticks whose value was wrong (ticks before 0 read as 0.0).
std::int64_t runLine(LineArena& arena, std::int64_t from, std::int64_t to) {
  std::int64_t wrong = 0;
  for (std::int64_t t = from; t < to;) {
    const int ticks = static_cast<int>(std::min<std::int64_t>(1 + t % kStore, to - t));
    double* base = arena.batch();
    for (int i = 0; i < ticks; ++i) base[kSpan + i] = tickValue(t + i);
    for (int i = 0; i < ticks; ++i) {
      const std::int64_t stored = t + i - kSpan;
      if (base[i] != (stored < 0 ? 0.0 : tickValue(stored))) ++wrong;
    }
    arena.advance(ticks);
    t += ticks;
  }
  return wrong;
}

TEST(LineArena, ValuesComeBackAfterTheirSpanAcrossManyWraps) {
  for (const auto kind : {LineArena::Kind::ringWherePossible, LineArena::Kind::plain}) {
    LineArena arena(kSpan, kStore, kSlide, kind);
    EXPECT_EQ(runLine(arena, 0, 20 * (kSpan + kStore + kSlide)), 0) << "plain: " << (kind == LineArena::Kind::plain);
  }
}

// Cleared part way through a wrap, the arena reads as new (every slot 0.0,
// the index where it started, in the same memory).
TEST(LineArena, ClearedItStartsAgainInTheSameMemory) {
  for (const auto kind : {LineArena::Kind::ringWherePossible, LineArena::Kind::plain}) {
    LineArena arena(kSpan, kStore, kSlide, kind);
    const double* start = arena.batch();
    ASSERT_EQ(runLine(arena, 0, 3 * (kSpan + kStore + kSlide) + kSlide / 2), 0);
    arena.clear();
    EXPECT_EQ(arena.batch(), start);
    EXPECT_EQ(runLine(arena, 0, 3 * (kSpan + kStore + kSlide)), 0) << "plain: " << (kind == LineArena::Kind::plain);
  }
}

#if defined(__linux__)
TEST(LineArena, OnLinuxTheRingIsMappedTwiceAndTakesItsSlotsOnce) {
  LineArena arena(kSpan, kStore, kSlide);
  EXPECT_TRUE(arena.mirrored());
  EXPECT_GE(arena.bytes(), (kSpan + kStore) * 8);
  EXPECT_LT(arena.bytes(), (kSpan + kStore) * 8 + 4096 * 16);
}
#endif

// An assigned arena of the other kind takes the original's.
TEST(LineArena, CopiesGoOnWithTheSameValues) {
  for (const auto kind : {LineArena::Kind::ringWherePossible, LineArena::Kind::plain}) {
    for (const auto other : {LineArena::Kind::ringWherePossible, LineArena::Kind::plain}) {
      LineArena original(kSpan, kStore, kSlide, kind);
      const std::int64_t copiedAt = 3 * kSpan + 11;
      ASSERT_EQ(runLine(original, 0, copiedAt), 0);
      LineArena constructed(original);
      LineArena assigned(kSpan, kStore, kSlide, other);
      ASSERT_EQ(runLine(assigned, 0, 5 * kSpan), 0);  // other contents, to be replaced
      assigned = original;
      EXPECT_EQ(runLine(original, copiedAt, 10 * kSpan), 0);
      EXPECT_EQ(runLine(constructed, copiedAt, 10 * kSpan), 0);
      EXPECT_EQ(runLine(assigned, copiedAt, 10 * kSpan), 0);
    }
  }
}

}  // namespace
