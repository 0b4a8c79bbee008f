/*
 * Puts resamplers between an effect and streams that run at other rates. Reading pulls whole
 * chunks from the wrapped source, follows them with a little silence and then drains the
 * resampler, while writing pushes the effect's output through a second resampler into the wrapped
 * sink. RateBridge builds only the side whose rates differ. The sink side holds back samples until
 * finish() is called, which has to come after the last write.
 */
#include "cli/audio/Resampling.h"

#include <algorithm>
#include <cmath>

#include "cli/Error.h"

namespace solvane::cli {
namespace {

// Also the end test in ResampledSource::read and the full-buffer test in ResampledSink::push, so
// the buffers and both tests must keep the same size.
constexpr std::size_t kChunkFrames = 1 << 14;
// Silence after the source, so that the resampler's ring of the last samples
// (about 3 ms at most) reaches the effect instead of being cut with the stream.
constexpr double kPadSeconds = 0.010;

}  // namespace

Resampler::Resampler(int fromRate, int toRate, int channels, const std::string& target) : target_(target) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, SOXR_LINEAR_PHASE);
  soxr_error_t error = nullptr;
  soxr_.reset(soxr_create(fromRate, toRate, unsigned(channels), &error, &io, &quality, nullptr));
  if (error || !soxr_) throw CliError(target, std::string("cannot resample: ") + soxr_strerror(error));
}

std::pair<std::size_t, std::size_t> Resampler::process(const double* input, std::size_t frames, double* output,
                                                       std::size_t room) {
  std::size_t used = 0, made = 0;
  // Null input tells soxr that the input has ended. `used` then stays 0, so a caller's position
  // does not move while draining.
  const soxr_error_t error = soxr_process(soxr_.get(), input, frames, input ? &used : nullptr, output, room, &made);
  if (error) throw CliError(target_, std::string("cannot resample: ") + error);
  return {used, made};
}

// The padding is counted at the source's rate because it goes in before resampling: at 22050 Hz,
// 220.5 frames round up to 221.
ResampledSource::ResampledSource(AudioSource& from, int rate, const std::string& target)
    : from_(from),
      rate_(rate),
      resampler_(from.sampleRate(), rate, from.channels(), target),
      pending_(kChunkFrames * std::size_t(from.channels())),
      padLeft_(std::size_t(std::ceil(kPadSeconds * from.sampleRate()))) {}

// Returns fewer frames than asked only once the source, the silence and the resampler are all used
// up.
std::size_t ResampledSource::read(double* interleaved, std::size_t frames) {
  const std::size_t n = std::size_t(channels());
  std::size_t filled = 0;
  while (filled < frames && !drained_) {
    // The resampler may leave part of a chunk unused when the output fills up, so a new one is
    // read only after the last is consumed.
    if (used_ == pendingFrames_ && !ended_) {
      pendingFrames_ = from_.read(pending_.data(), kChunkFrames);
      used_ = 0;
      // A short read counts as the end, and the source is not read again. A source of exactly
      // 16384 frames ends on a second read of 0.
      ended_ = pendingFrames_ < kChunkFrames;
    }
    // Follows the refill so that a final read of 0 frames goes straight on to the silence, without
    // draining the resampler too early.
    if (used_ == pendingFrames_ && ended_ && padLeft_ > 0) {
      pendingFrames_ = std::min(padLeft_, kChunkFrames);
      std::fill_n(pending_.begin(), pendingFrames_ * n, 0.0);
      used_ = 0;
      padLeft_ -= pendingFrames_;
    }
    const bool input = used_ < pendingFrames_;
    const auto [used, made] = resampler_.process(input ? pending_.data() + used_ * n : nullptr, pendingFrames_ - used_,
                                                 interleaved + filled * n, frames - filled);
    used_ += used;
    filled += made;
    // The loop leaves room for at least one frame, so making none from null input means the
    // resampler is empty, not that the output is full.
    if (!input && made == 0) drained_ = true;
  }
  return filled;
}

std::size_t ResampledSource::read(float* interleaved, std::size_t frames) {
  converted_.resize(frames * std::size_t(channels()));
  const std::size_t got = read(converted_.data(), frames);
  std::copy_n(converted_.begin(), got * std::size_t(channels()), interleaved);
  return got;
}

ResampledSink::ResampledSink(AudioSink& to, int fromRate, int toRate, const std::string& target)
    : to_(to), resampler_(fromRate, toRate, to.channels(), target), out_(kChunkFrames * std::size_t(to.channels())) {}

void ResampledSink::push(const double* interleaved, std::size_t frames) {
  const std::size_t n = std::size_t(channels());
  // Until the input is used and the resampler has no more output ready (it
  // keeps what does not fit in `out_` for the next call).
  std::size_t done = 0, made = kChunkFrames;
  // `made` starts at a full chunk so that the resampler is called at least once, even with no
  // frames. A full `out_` may mean more is waiting; when draining, only an output of 0 ends the
  // loop.
  while (done < frames || made == kChunkFrames || (!interleaved && made > 0)) {
    const auto [used, ready] =
        resampler_.process(interleaved ? interleaved + done * n : nullptr, frames - done, out_.data(), kChunkFrames);
    done += used;
    made = ready;
    if (made) to_.write(out_.data(), made);
  }
}

void ResampledSink::write(const double* interleaved, std::size_t frames) { push(interleaved, frames); }

void ResampledSink::write(const float* interleaved, std::size_t frames) {
  widened_.assign(interleaved, interleaved + frames * std::size_t(channels()));
  push(widened_.data(), frames);
}

void ResampledSink::finish() { push(nullptr, 0); }

// With a source and an effect at 48000 and a sink at 44100, only the outbound side is made. Source
// and sink are held by reference and must outlive the bridge.
RateBridge::RateBridge(AudioSource& source, AudioSink& sink, int effectRate, int sinkRate, const std::string& target)
    : source_(source), sink_(sink) {
  if (effectRate != source.sampleRate()) inbound_ = std::make_unique<ResampledSource>(source, effectRate, target);
  if (effectRate != sinkRate) outbound_ = std::make_unique<ResampledSink>(sink, effectRate, sinkRate, target);
}

}  // namespace solvane::cli
