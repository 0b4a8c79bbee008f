// Feeds audio through a prepared Effect in blocks, as a host's audio thread
// does, and then silence until the tail is over: a given number of seconds,
// or automatically until the output has stayed below -90 dBFS for half a
// second (never before the wet signal can have arrived; at most 30 s past
// that). The same rule as the renderer's, so lengths and samples agree.
// Input: planar channels; one channel feeds every input, more feed inputs in
// order. Output: every output channel, appended. Bounded memory: one block.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "host/Effect.h"

namespace solvane::host {

inline constexpr double kQuietLevel = 3.1622776601683795e-05;  // -90 dBFS
inline constexpr double kQuietHold = 0.5;                      // seconds below it that end the tail
inline constexpr double kAutoTailCap = 30.0;                   // seconds

// The latest moment after an input sample at which the effect's wet signal
// can first reach its output, for the effect as it is set now (Solvane's from
// its settings; any other's from the tail it reports, or 0).
double wetArrivalSeconds(Effect& effect);

template <typename Sample>
class Renderer {
 public:
  using Channels = std::vector<std::vector<Sample>>;
  // `tailSeconds`: empty for the automatic tail. The effect must be prepared
  // at the precision of Sample.
  Renderer(Effect& effect, int inputChannels, std::optional<double> tailSeconds);

  // Processes `frames` of `input` (inputChannels pointers) and appends the output.
  void feed(const Sample* const* input, std::size_t frames, Channels& output);
  // The same into `output`: one pointer per output channel, room for `frames`.
  void feed(const Sample* const* input, std::size_t frames, Sample* const* output);
  // Appends at most `maxFrames` of tail; false once the tail is over.
  bool tail(std::size_t maxFrames, Channels& output);

  std::int64_t inputFrames() const { return inputFrames_; }
  std::int64_t tailFrames() const { return tailFrames_; }
  // True when an automatic tail was cut at its cap before it fell quiet.
  bool tailCut() const { return autoTail_ && tailFrames_ >= tailLimit_ && quietRun_ < hold_; }

 private:
  // Processes one block into out_; returns the frames to keep.
  std::size_t block(const Sample* const* input, std::size_t frames, bool isTail);

  Effect& effect_;
  int inputChannels_;
  bool autoTail_;
  std::int64_t hold_, shortestTail_, tailLimit_;
  std::int64_t quietRun_ = 0, inputFrames_ = 0, tailFrames_ = 0;
  bool done_ = false;
  std::vector<std::vector<Sample>> in_, out_, silence_;
  std::vector<const Sample*> inPointers_;
  std::vector<Sample*> outPointers_;
};

extern template class Renderer<float>;
extern template class Renderer<double>;

}  // namespace solvane::host
