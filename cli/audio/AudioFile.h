// Audio files through libsndfile: an input read in large interleaved blocks,
// and an output written through a TempFile so it appears whole or not at all.
// "-" names standard input or output, as in sox: an input stream may be any
// type libsndfile reads from a pipe (WAV, AU, MP3, Ogg...); the output is
// finished in a temporary file and then copied out, so that its header
// holds the true length and a failed render writes nothing.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cli/audio/AudioStream.h"
#include "cli/audio/TempFile.h"

namespace solvane::cli {

inline bool isStandardStream(const std::string& path) { return path == "-"; }

// Keeps standard output for the audio alone: what is printed to it from now
// on (by a plug-in) goes to standard error. Call before loading a plug-in.
void keepStandardOutputForAudio();

// "standard input" or "standard output" for "-", else the path.
std::string streamName(const std::string& path, bool input);

class InputFile : public AudioSource {
 public:
  explicit InputFile(const std::string& path);  // throws CliError naming the file
  ~InputFile() override;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const SF_INFO& info() const { return info_; }
  // The frames the file's header announces; more than info().frames when the
  // file was cut short (libsndfile then reads only what is there).
  // 0 when the length is not known.
  std::int64_t promisedFrames() const { return promisedFrames_; }
  // The frames that can be read, where known before reading (a file, not a
  // pipe or a file whose length cannot be told).
  std::optional<std::int64_t> knownFrames() const;
  std::int64_t framesRead() const { return framesRead_; }
  int channels() const override { return info_.channels; }
  int sampleRate() const override { return info_.samplerate; }
  std::size_t read(float* interleaved, std::size_t frames) override;
  std::size_t read(double* interleaved, std::size_t frames) override;

 private:
  std::string path_;
  SF_INFO info_{};
  SNDFILE* file_ = nullptr;
  std::int64_t promisedFrames_ = 0;
  std::int64_t framesRead_ = 0;
  bool lengthKnown_ = true;
};

struct DescriptorIo;

// A WAV file is written as RF64 with libsndfile's automatic downgrade: it
// stays a plain WAV file unless it grows past 4 GiB.
class OutputFile : public AudioSink {
 public:
  // `format` is a libsndfile format word (container | sample type).
  OutputFile(const std::string& path, int format, int channels, int sampleRate);
  ~OutputFile() override;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  int channels() const override { return channels_; }
  int format() const { return format_; }
  const std::string& target() const { return name_; }
  // Where the file is finished: the target, or for standard output a place
  // in the temporary folder.
  const std::string& temporaryTarget() const { return temp_.target(); }
  void write(const float* interleaved, std::size_t frames) override;
  void write(const double* interleaved, std::size_t frames) override;
  void write(const int* interleaved, std::size_t frames);  // full 32-bit scale
  void commit();                                           // finishes the file and puts it in place (or copies it out)

 private:
  void check(sf_count_t written, std::size_t frames);
  std::string name_;
  std::unique_ptr<DescriptorIo> io_;
  bool toStandardOutput_;
  TempFile temp_;
  SNDFILE* file_ = nullptr;
  int format_;
  int channels_;
};

// Bytes of audio data in `frames` frames of `format`; empty for encoded types.
std::optional<std::int64_t> audioBytes(int format, int channels, std::int64_t frames);

// Refuses up front a render that the file type cannot hold (`longestFrames`,
// the most the render can reach) or that the folder has no room for
// (`expectedFrames` plus `extraBytes` beside it). Throws CliError naming `path`.
void requireRoomFor(const std::string& path, int format, int channels, int sampleRate, std::int64_t expectedFrames,
                    std::int64_t longestFrames, std::int64_t extraBytes = 0);

// The format word for writing `path`: the container from its extension, the
// sample type from `sampleFormat` if given, else the input's (`inputFormat`)
// where the container can hold it (float for a compressed input), else
// float, 24-bit or 16-bit PCM, else the type's own encoding (.ogg Vorbis,
// .opus Opus, .mp3 MPEG layer III). Throws CliError naming `path`.
int chooseOutputFormat(const std::string& path, int inputFormat, const std::optional<std::string>& sampleFormat,
                       int channels, int sampleRate);

// The rate a file of `format` is written at for audio at `sampleRate`: the
// same, except where the encoding does not take that rate (Opus: 8, 12, 16,
// 24 and 48 kHz; MP3: 8 to 48 kHz), which gets 48 kHz (MP3 at a multiple of
// 44.1 kHz: 44.1 kHz). The renderer resamples to it.
int fileRateFor(int format, int sampleRate);

// Whether `path` ends in the extension of an audio file type.
bool isAudioFileName(const std::string& path);

// The output file types by extension, for the help: ".wav, .aiff, .au, ...".
std::string writableFileTypes();

// A readable description such as "WAV, 32-bit float".
std::string describeFormat(int format);

}  // namespace solvane::cli
