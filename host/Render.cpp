/*
 * Drives an Effect in blocks no longer than it was prepared for and finds where its output ends.
 * The constructor turns the time limits into frame counts and allocates the buffers; both feed
 * methods and tail() go through block(), which leaves the output in out_ and returns how much of
 * it counts. The run of quiet frames carries over from the input into the tail, so all input is
 * fed before tail() is called. tail() can then be called repeatedly until it returns false.
 */
#include "host/Render.h"

#include <algorithm>
#include <cmath>

#include "engine/Timing.h"
#include "plugin/SolvaneInfo.h"

namespace solvane::host {
namespace {

// Name and vendor are not enough: the caller goes on to read parameters by index, so their count
// and names must match the table too.
bool isSolvane(const EffectInfo& info) {
  if (info.name != info::kEffectName || info.vendor != info::kVendor) return false;
  if (info.parameters.size() != std::size_t(info::kNumParams)) return false;
  for (int i = 0; i < info::kNumParams; ++i)
    if (info.parameters[std::size_t(i)].name != info::kParameters[std::size_t(i)].name) return false;
  return true;
}

constexpr int kDerez = info::parameterIndex(&ParameterValues::derez);
constexpr int kPredelay = info::parameterIndex(&ParameterValues::predelay);
static_assert(kDerez >= 0 && kPredelay >= 0, "the wet signal's arrival reads Derez and Predlay");

}  // namespace

double wetArrivalSeconds(Effect& effect) {
  const double rate = effect.sampleRate();
  if (isSolvane(effect.info())) {
    const auto derez = static_cast<float>(effect.parameter(kDerez));
    const auto predelay = static_cast<float>(effect.parameter(kPredelay));
    return wetArrivalFrames(derez, predelay, float(rate)) / rate;
  }
  // An effect that reports no tail counts as arriving at once.
  return effect.tailSeconds().value_or(0.0);
}

template <typename Sample>
Renderer<Sample>::Renderer(Effect& effect, int inputChannels, std::optional<double> tailSeconds)
    : effect_(effect), inputChannels_(inputChannels), autoTail_(!tailSeconds) {
  const double rate = effect.sampleRate();
  // A given tail length needs no arrival time, as block() looks at shortestTail_ only for an
  // automatic tail.
  const double arrival = autoTail_ ? wetArrivalSeconds(effect) : 0.0;
  hold_ = std::llround(kQuietHold * rate);
  shortestTail_ = std::llround((arrival + kQuietHold) * rate);
  // At 48000 Hz with arrival 0, hold_ and shortestTail_ are 24000 frames and the limit is 1440000
  // (30 s). With arrival at 40 s the limit grows to 41 s, past the 40.5 s of shortestTail_, so the
  // tail can still end by falling quiet.
  tailLimit_ = std::llround((tailSeconds ? *tailSeconds : std::max(kAutoTailCap, arrival + 2 * kQuietHold)) * rate);
  const auto blockFrames = std::size_t(effect.maxBlock());
  in_.assign(std::size_t(effect.info().inputs()), std::vector<Sample>(blockFrames));
  out_.assign(std::size_t(effect.info().outputs()), std::vector<Sample>(blockFrames));
  silence_.assign(std::size_t(std::max(inputChannels, 1)), std::vector<Sample>(blockFrames));
  inPointers_.resize(in_.size());
  outPointers_.resize(out_.size());
  // These pointers stay valid because the buffers are not resized after this.
  for (std::size_t c = 0; c < in_.size(); ++c) inPointers_[c] = in_[c].data();
  for (std::size_t c = 0; c < out_.size(); ++c) outPointers_[c] = out_[c].data();
}

// One block; returns the frames kept (fewer where the automatic tail ends in it).
template <typename Sample>
std::size_t Renderer<Sample>::block(const Sample* const* input, std::size_t frames, bool isTail) {
  for (std::size_t c = 0; c < in_.size(); ++c) {
    // One channel goes to every input. With two channels and four inputs, the last two inputs get
    // silence; channels beyond the effect's inputs are dropped.
    const Sample* from = inputChannels_ == 1 ? input[0] : c < std::size_t(inputChannels_) ? input[c] : nullptr;
    if (from) std::copy(from, from + frames, in_[c].begin());
    else std::fill(in_[c].begin(), in_[c].begin() + std::ptrdiff_t(frames), Sample(0));
  }
  effect_.process(inPointers_.data(), outPointers_.data(), int(frames));
  std::size_t keep = frames;
  for (std::size_t i = 0; i < frames; ++i) {
    // Checked before frame i is measured, so the run covers the frames before it. tailFrames_ does
    // not yet include this block, hence the + i. With hold_ and shortestTail_ at 24000 and silence
    // throughout, exactly 24000 tail frames are kept.
    if (autoTail_ && isTail && quietRun_ >= hold_ && tailFrames_ + std::int64_t(i) >= shortestTail_) {
      keep = i;
      done_ = true;
      break;
    }
    double level = 0;
    // The loudest channel decides, so one channel still sounding keeps the tail going.
    for (const auto& channel : out_) level = std::max(level, std::abs(double(channel[i])));
    quietRun_ = level > 0 && level >= kQuietLevel ? 0 : quietRun_ + 1;
  }
  return keep;
}

template <typename Sample>
void Renderer<Sample>::feed(const Sample* const* input, std::size_t frames, Channels& output) {
  output.resize(out_.size());
  const auto most = std::size_t(effect_.maxBlock());
  // A copy of the pointers, so that moving them on leaves the caller's array alone.
  std::vector<const Sample*> at(input, input + inputChannels_);
  for (std::size_t done = 0; done < frames;) {
    const std::size_t n = std::min(most, frames - done);
    block(at.data(), n, false);
    for (std::size_t c = 0; c < out_.size(); ++c)
      output[c].insert(output[c].end(), out_[c].begin(), out_[c].begin() + std::ptrdiff_t(n));
    for (auto& p : at) p += n;
    done += n;
  }
  inputFrames_ += std::int64_t(frames);
}

template <typename Sample>
void Renderer<Sample>::feed(const Sample* const* input, std::size_t frames, Sample* const* output) {
  const auto most = std::size_t(effect_.maxBlock());
  std::vector<const Sample*> at(input, input + inputChannels_);
  for (std::size_t done = 0; done < frames;) {
    const std::size_t n = std::min(most, frames - done);
    block(at.data(), n, false);
    for (std::size_t c = 0; c < out_.size(); ++c) std::copy_n(out_[c].begin(), n, output[c] + done);
    for (auto& p : at) p += n;
    done += n;
  }
  inputFrames_ += std::int64_t(frames);
}

template <typename Sample>
bool Renderer<Sample>::tail(std::size_t maxFrames, Channels& output) {
  output.resize(out_.size());
  std::vector<const Sample*> silence(silence_.size());
  for (std::size_t c = 0; c < silence.size(); ++c) silence[c] = silence_[c].data();
  for (std::size_t given = 0; !done_ && given < maxFrames && tailFrames_ < tailLimit_;) {
    // The smallest of block size, room left in this call and frames left to the limit: with blocks
    // of 512, 1000 asked for and the limit far off, the blocks are 512 and 488.
    const auto n = std::size_t(std::min<std::int64_t>(
        {std::int64_t(effect_.maxBlock()), std::int64_t(maxFrames - given), tailLimit_ - tailFrames_}));
    const std::size_t kept = block(silence.data(), n, true);
    for (std::size_t c = 0; c < out_.size(); ++c)
      output[c].insert(output[c].end(), out_[c].begin(), out_[c].begin() + std::ptrdiff_t(kept));
    tailFrames_ += std::int64_t(kept);
    given += kept;
  }
  // This is what ends a tail of given length. A length of 0 skips the loop and returns false at
  // once.
  if (tailFrames_ >= tailLimit_) done_ = true;
  return !done_;
}

// The member bodies are in this file, so these two are the sample types other files can link to.
template class Renderer<float>;
template class Renderer<double>;

}  // namespace solvane::host
