// Runs an effect at a rate of its own between a source and a sink at another
// rate, through libsoxr's linear-phase very-high-quality resampler (28-bit,
// its delay compensated): the input is resampled to the effect's rate and the
// output back to the source's.
#pragma once

#include <soxr.h>

#include <memory>
#include <string>
#include <vector>

#include "cli/audio/AudioStream.h"

namespace solvane::cli {

// A stream resampler over interleaved doubles; errors name `target`.
class Resampler {
 public:
  Resampler(int fromRate, int toRate, int channels, const std::string& target);
  // Resamples input[0, frames) into `output` until one of them is used up;
  // null input drains what is held. Returns {frames used, frames made}.
  std::pair<std::size_t, std::size_t> process(const double* input, std::size_t frames, double* output,
                                              std::size_t room);

 private:
  struct Delete {
    void operator()(soxr_t s) const { soxr_delete(s); }
  };
  std::unique_ptr<soxr, Delete> soxr_;
  std::string target_;
};

class ResampledSource : public AudioSource {
 public:
  ResampledSource(AudioSource& from, int rate, const std::string& target);
  int channels() const override { return from_.channels(); }
  int sampleRate() const override { return rate_; }
  std::size_t read(float* interleaved, std::size_t frames) override;
  std::size_t read(double* interleaved, std::size_t frames) override;

 private:
  AudioSource& from_;
  int rate_;
  Resampler resampler_;
  std::vector<double> pending_, converted_;
  std::size_t pendingFrames_ = 0, used_ = 0, padLeft_;
  bool ended_ = false, drained_ = false;
};

class ResampledSink : public AudioSink {
 public:
  ResampledSink(AudioSink& to, int fromRate, int toRate, const std::string& target);
  int channels() const override { return to_.channels(); }
  void write(const float* interleaved, std::size_t frames) override;
  void write(const double* interleaved, std::size_t frames) override;
  void finish();  // writes what the resampler still holds

 private:
  void push(const double* interleaved, std::size_t frames);
  AudioSink& to_;
  Resampler resampler_;
  std::vector<double> widened_, out_;
};

// The source and sink an effect at `effectRate` sees: the given ones where
// their rate is the effect's, else resampled ones around them.
class RateBridge {
 public:
  RateBridge(AudioSource& source, AudioSink& sink, int effectRate, int sinkRate, const std::string& target);
  AudioSource& source() { return inbound_ ? *inbound_ : source_; }
  AudioSink& sink() { return outbound_ ? *outbound_ : sink_; }
  void finish() {
    if (outbound_) outbound_->finish();
  }

 private:
  AudioSource& source_;
  AudioSink& sink_;
  std::unique_ptr<ResampledSource> inbound_;
  std::unique_ptr<ResampledSink> outbound_;
};

}  // namespace solvane::cli
