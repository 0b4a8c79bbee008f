// Streams over samples held in memory: a generated signal as a source, and a
// sink that keeps what passes through it on its way to another sink.
#pragma once

#include <algorithm>
#include <vector>

#include "cli/audio/AudioStream.h"

namespace solvane::cli {

class MemorySource : public AudioSource {
 public:
  MemorySource(std::vector<double> interleaved, int channels, int sampleRate)
      : samples_(std::move(interleaved)), channels_(channels), rate_(sampleRate) {}
  int channels() const override { return channels_; }
  int sampleRate() const override { return rate_; }
  std::size_t frames() const { return samples_.size() / channels_; }
  std::size_t read(float* interleaved, std::size_t frames) override { return copy(interleaved, frames); }
  std::size_t read(double* interleaved, std::size_t frames) override { return copy(interleaved, frames); }

 private:
  template <typename Sample>
  std::size_t copy(Sample* to, std::size_t frames) {
    const std::size_t n = std::min(frames, this->frames() - next_);
    std::copy_n(samples_.begin() + next_ * channels_, n * channels_, to);
    next_ += n;
    return n;
  }
  std::vector<double> samples_;
  int channels_, rate_;
  std::size_t next_ = 0;
};

// Keeps one vector per channel of everything written, then passes it on.
class CapturingSink : public AudioSink {
 public:
  explicit CapturingSink(AudioSink& next) : next_(next), captured_(next.channels()) {}
  int channels() const override { return next_.channels(); }
  void write(const float* interleaved, std::size_t frames) override {
    keep(interleaved, frames);
    next_.write(interleaved, frames);
  }
  void write(const double* interleaved, std::size_t frames) override {
    keep(interleaved, frames);
    next_.write(interleaved, frames);
  }
  const std::vector<std::vector<double>>& captured() const { return captured_; }

 private:
  template <typename Sample>
  void keep(const Sample* interleaved, std::size_t frames) {
    const int n = channels();
    for (int c = 0; c < n; ++c)
      for (std::size_t i = 0; i < frames; ++i) captured_[c].push_back(double(interleaved[i * n + c]));
  }
  AudioSink& next_;
  std::vector<std::vector<double>> captured_;
};

}  // namespace solvane::cli
