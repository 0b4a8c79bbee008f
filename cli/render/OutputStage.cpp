#include "cli/render/OutputStage.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cli/Error.h"
#include "cli/audio/SampleTypes.h"

namespace solvane::cli {
namespace {

constexpr std::size_t kSpoolFrames = 1 << 15;

double decibels(double linear) { return 20.0 * std::log10(linear); }
double linear(double db) { return std::pow(10.0, db / 20.0); }

std::string signedDb(double db) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.1f", db);
  return text;
}

void writeAll(int descriptor, const void* bytes, std::size_t size, const std::string& target) {
  const auto* p = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t n = ::write(descriptor, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw CliError(target, std::string("cannot write: ") + std::strerror(errno));
    p += n;
    size -= std::size_t(n);
  }
}

}  // namespace

int integerBits(int format) {
  const int subtype = format & SF_FORMAT_SUBMASK;
  if (const SampleType* type = sampleTypeOf(subtype)) return type->bits;
  return subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_U8 ? 8 : 0;  // kept from an 8-bit input
}

namespace {

// Dithered when --dither is automatic: as the sample type's row says; an 8-bit
// type kept from the input is.
bool ditherByDefault(int format, int bits) {
  if (const SampleType* type = sampleTypeOf(format & SF_FORMAT_SUBMASK)) return type->ditherByDefault;
  return bits <= 16;
}

}  // namespace

OutputStage::OutputStage(OutputFile& file, const OutputShaping& shaping, int processingBits)
    : file_(file), shaping_(shaping), bits_(integerBits(file.format())) {
  const bool fewerBits = bits_ > 0 && bits_ < processingBits;
  dither_ = fewerBits && (shaping.dither == Dither::tpdf ||
                          (shaping.dither == Dither::automatic && ditherByDefault(file.format(), bits_)));
  if (bits_ > 0) step_ = std::ldexp(1.0, bits_ - 1);
  // Beside the output's own temporary (for standard output, in the temporary folder).
  if (shaping.normalizeDbfs) spool_.emplace(file.temporaryTarget(), "spool", file.target());
}

void OutputStage::write(const float* interleaved, std::size_t frames) { take(interleaved, frames); }
void OutputStage::write(const double* interleaved, std::size_t frames) { take(interleaved, frames); }

template <typename Sample>
void OutputStage::take(const Sample* interleaved, std::size_t frames) {
  scratch_.assign(interleaved, interleaved + frames * channels());
  if (!spool_) {
    emit(scratch_.data(), frames, linear(shaping_.gainDb));
    return;
  }
  for (double v : scratch_) {
    if (!std::isfinite(v))
      throw CliError(file_.target(),
                     "the plug-in's output holds samples that are not finite (NaN or infinite); --normalize cannot "
                     "scale it (render without --normalize to see how many)");
    spoolPeak_ = std::max(spoolPeak_, std::abs(v));
  }
  writeAll(spool_->descriptor(), scratch_.data(), scratch_.size() * sizeof(double), file_.target());
  spooled_ += std::int64_t(frames);
}

void OutputStage::finish() {
  if (!spool_) return;
  // The peak lands on the target; an integer file keeps it a step (two with
  // dither) inside its range, so that normalising never clips.
  double target = linear(*shaping_.normalizeDbfs);
  if (bits_ > 0) target = std::min(target, (step_ - (dither_ ? 2.0 : 1.0)) / step_);
  const double gain = spoolPeak_ > 0 ? target / spoolPeak_ : 1.0;
  std::vector<double> block(kSpoolFrames * channels());
  for (std::int64_t done = 0; done < spooled_;) {
    const auto frames = std::size_t(std::min<std::int64_t>(kSpoolFrames, spooled_ - done));
    const std::size_t bytes = frames * channels() * sizeof(double);
    const ssize_t got =
        pread(spool_->descriptor(), block.data(), bytes, off_t(done) * off_t(channels() * sizeof(double)));
    if (got != ssize_t(bytes)) throw CliError(file_.target(), "cannot read back the normalisation spool");
    emit(block.data(), frames, gain);
    done += std::int64_t(frames);
  }
  spool_.reset();
}

double OutputStage::tpdf() {
  auto uniform = [this] {
    noise_ ^= noise_ << 13;
    noise_ ^= noise_ >> 17;
    noise_ ^= noise_ << 5;
    return double(noise_) * 2.3283064365386963e-10;  // 2^-32
  };
  const double a = uniform();
  return a - uniform();  // triangular over (-1, 1) steps
}

void OutputStage::emit(const double* interleaved, std::size_t frames, double gain) {
  const std::size_t n = frames * channels();
  if (bits_ == 0) {
    // A float file takes what the plug-in gave, non-finite samples too; they are counted.
    if (gain != 1.0) {
      scaled_.assign(interleaved, interleaved + n);
      for (double& v : scaled_) v *= gain;
      interleaved = scaled_.data();
    }
    for (std::size_t i = 0; i < n; ++i) {
      const double v = interleaved[i];
      if (!std::isfinite(v)) ++nonFinite_;
      else peak_ = std::max(peak_, std::abs(v));
      // Beyond full scale is a clip for files that are played as they are.
      if (std::abs(v) > 1.0 && std::isfinite(v)) ++overFullScale_;
    }
    file_.write(interleaved, frames);
    return;
  }
  // Whole steps of the file, handed over at full 32-bit scale so that
  // libsndfile's conversion is an exact shift for every integer type.
  integers_.resize(n);
  const double highest = step_ - 1.0, lowest = -step_;
  const int shift = 32 - bits_;
  for (std::size_t i = 0; i < n; ++i) {
    const double v = interleaved[i] * gain;
    if (!std::isfinite(v)) {  // silence, counted apart from the clips
      ++nonFinite_;
      integers_[i] = 0;
      continue;
    }
    peak_ = std::max(peak_, std::abs(v));
    double level = std::floor(v * step_ + (dither_ ? tpdf() : 0.0) + 0.5);
    if (!(level <= highest && level >= lowest)) {
      ++clipped_;
      level = level > highest ? highest : lowest;
    }
    integers_[i] = static_cast<int>(static_cast<std::uint32_t>(static_cast<std::int32_t>(level)) << shift);
  }
  file_.write(integers_.data(), frames);
}

std::optional<Note> OutputStage::nonFiniteNote() const {
  if (nonFinite_ == 0) return std::nullopt;
  return Note{file_.target(),
              std::to_string(nonFinite_) + " samples from the plug-in are not finite (NaN or infinite)" +
                  (bits_ ? "; they are written as silence" : "; the float file holds them as they are")};
}

std::optional<Note> OutputStage::clippingNote() const {
  if (clipped_ == 0) return std::nullopt;
  const double peakDb = decibels(peak_);
  const double suggested = shaping_.gainDb - (std::floor(peakDb) + 1.0);
  char gain[32];
  std::snprintf(gain, sizeof gain, "%g", suggested);
  return Note{file_.target(), "clipped " + std::to_string(clipped_) + " samples, peak " + signedDb(peakDb) +
                                  " dBFS: use --gain " + gain + ", --normalize or a float format"};
}

}  // namespace solvane::cli
