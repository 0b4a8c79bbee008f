// The delay lines' arena: a run of slots in which a write index moves on by
// every batch's ticks, the lines' live slots lying from the index to `span`
// slots above it, and a batch's stores up to `store` slots above those.
// Starts all zero, the index at 0 (a ring's at a point of its own, so that
// rings created together wrap at different times).
//
// Where the system allows, the slots are a ring whose pages are mapped twice,
// one copy right after the other, so that the live slots run on across the
// ring's end into the second copy: at the end the index moves back by the
// ring's length and nothing is copied. Elsewhere (or where the system refuses
// the mapping) the arena is one plain buffer with `slide` spare slots, and
// when the index has used them up the live slots move back to its start in
// one copy. Constructed, copied and destroyed off the audio thread; batch(),
// advance() and clear() neither allocate nor call the system.
#pragma once

#include <cstdint>

namespace solvane::batch {

class LineArena {
 public:
  enum class Kind { ringWherePossible, plain };
  LineArena(std::int32_t span, std::int32_t store, std::int32_t slide, Kind kind = Kind::ringWherePossible);
  // A copy holds the same live slots (from its own index 0).
  LineArena(const LineArena& other);
  LineArena& operator=(const LineArena& other);
  ~LineArena();

  // Before a batch: the slot of the write index, the live slots from there on.
  double* batch() {
    if (position_ >= wrapAt_) [[unlikely]]
      moveBack();
    return slots_ + position_;
  }
  // After a batch of `ticks` ticks.
  void advance(std::int32_t ticks) { position_ += ticks; }
  // Back to the starting state, all zero and the index where it started, in
  // the same memory: nothing is allocated or mapped.
  void clear();

  // Whether the pages are mapped twice (nothing is copied at the end).
  bool mirrored() const { return mirrored_; }
  // Bytes of memory the arena's slots take (once, however often mapped).
  std::int64_t bytes() const { return length_ * static_cast<std::int64_t>(sizeof(double)); }

 private:
  void allocate();
  void release();
  void moveBack();
  void copyLive(const LineArena& other);

  std::int32_t span_, store_, slide_;
  Kind kind_;
  std::int32_t position_ = 0;
  std::int32_t start_ = 0;   // where the index started (clear() puts it back)
  std::int32_t wrapAt_ = 0;  // the first index that moves back
  double* slots_ = nullptr;
  std::int64_t length_ = 0;  // slots: the ring's (mapped twice), or the plain buffer's
  bool mirrored_ = false;
};

}  // namespace solvane::batch
