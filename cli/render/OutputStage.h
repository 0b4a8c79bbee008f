// The last step before a file: gain, peak normalisation of the whole result,
// and for integer files the rounding to the file's steps, with TPDF dither
// where the file has fewer bits than the processing, and the count of samples
// that fell outside the file's range (saturated, never wrapped).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/audio/AudioFile.h"
#include "cli/audio/TempFile.h"
#include "cli/render/Render.h"

namespace solvane::cli {

enum class Dither { automatic, tpdf, none };  // automatic: TPDF for 16 bits or fewer

struct OutputShaping {
  double gainDb = 0;
  std::optional<double> normalizeDbfs;  // the peak of the whole result, in dBFS
  Dither dither = Dither::automatic;
};

inline constexpr double kMaxGainDb = 60, kMinGainDb = -120, kMinNormalizeDbfs = -60;

// Bits of an integer sample format; 0 for float and encoded ones.
int integerBits(int format);

class OutputStage : public AudioSink {
 public:
  // `processingBits`: 24 for the 32-bit path, 53 for the 64-bit one.
  OutputStage(OutputFile& file, const OutputShaping& shaping, int processingBits);
  int channels() const override { return file_.channels(); }
  void write(const float* interleaved, std::size_t frames) override;
  void write(const double* interleaved, std::size_t frames) override;
  // Writes what normalisation held back; call once, after the render.
  void finish();
  bool dithered() const { return dither_; }
  // "clipped 428 samples, peak +1.4 dBFS: ..." when any sample clipped.
  std::optional<Note> clippingNote() const;
  // "3 samples from the plug-in are not finite ..." when any were NaN or infinite.
  std::optional<Note> nonFiniteNote() const;
  // The largest finite magnitude written (after gain), samples that clipped
  // an integer file, finite samples beyond full scale in a float file, and
  // samples that were not finite.
  double peak() const { return peak_; }
  std::int64_t clipped() const { return clipped_; }
  std::int64_t overFullScale() const { return overFullScale_; }
  std::int64_t nonFinite() const { return nonFinite_; }

 private:
  template <typename Sample>
  void take(const Sample* interleaved, std::size_t frames);
  void emit(const double* interleaved, std::size_t frames, double gain);
  double tpdf();

  OutputFile& file_;
  OutputShaping shaping_;
  int bits_;
  bool dither_;
  double step_ = 0;  // 2^(bits - 1): full scale in steps
  std::uint32_t noise_ = 0x9E3779B9u;
  std::optional<TempFile> spool_;
  std::int64_t spooled_ = 0;
  double spoolPeak_ = 0;
  std::int64_t clipped_ = 0;
  std::int64_t overFullScale_ = 0;
  std::int64_t nonFinite_ = 0;
  double peak_ = 0;  // after gain, before dither
  std::vector<double> scratch_, scaled_;
  std::vector<int> integers_;
};

}  // namespace solvane::cli
