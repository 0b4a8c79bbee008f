// Stereo pink noise for the benchmarks: white noise from a fixed xorshift
// seed through a three-pole pink filter, scaled to about -12 dBFS RMS. The
// same seed gives the same signal on every run, so every plug-in sees the
// same input.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

class PinkNoise {
 public:
  explicit PinkNoise(std::uint32_t seed) : state_(seed ? seed : 1u) {}

  double next() {
    const double white = uniform();
    b0_ = 0.99765 * b0_ + white * 0.0990460;
    b1_ = 0.96300 * b1_ + white * 0.2965164;
    b2_ = 0.57000 * b2_ + white * 1.0526913;
    return (b0_ + b1_ + b2_ + white * 0.1848) * 0.05;
  }

 private:
  double uniform() {  // -1 … 1
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<double>(state_) / 2147483648.0 - 1.0;
  }
  std::uint32_t state_;
  double b0_ = 0.0, b1_ = 0.0, b2_ = 0.0;
};

// Two channels of `frames` samples each, left and right independent.
template <typename Sample>
std::vector<std::vector<Sample>> pinkNoiseStereo(std::size_t frames) {
  std::vector<std::vector<Sample>> channels(2, std::vector<Sample>(frames));
  PinkNoise left(0x2545F491u), right(0x9E3779B9u);
  for (std::size_t i = 0; i < frames; ++i) {
    channels[0][i] = static_cast<Sample>(left.next());
    channels[1][i] = static_cast<Sample>(right.next());
  }
  return channels;
}

}  // namespace bench
