// Interleaved sample streams between the renderer and wherever the audio
// comes from or goes to (a file, a generated signal, memory).
#pragma once

#include <cstddef>

namespace solvane::cli {

class AudioSource {
 public:
  virtual ~AudioSource() = default;
  virtual int channels() const = 0;
  virtual int sampleRate() const = 0;
  // Fills up to `frames` frames; fewer only at the end of the stream.
  virtual std::size_t read(float* interleaved, std::size_t frames) = 0;
  virtual std::size_t read(double* interleaved, std::size_t frames) = 0;
};

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  virtual int channels() const = 0;
  virtual void write(const float* interleaved, std::size_t frames) = 0;
  virtual void write(const double* interleaved, std::size_t frames) = 0;
};

}  // namespace solvane::cli
