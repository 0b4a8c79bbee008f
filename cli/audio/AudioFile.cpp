/*
 * Reads and writes audio through libsndfile, and picks and checks output formats before a render
 * starts. An OutputFile has libsndfile write through DescriptorIo callbacks into a temporary's
 * descriptor; write checks each block, and commit closes the file before it is put in place or
 * copied to standard output. Without commit nothing reaches the target. audioOutput is
 * process-wide: keepStandardOutputForAudio redirects it, and spoolTarget and copyToStandardOutput
 * use it. Opens hold sndfileOpenMutex until their error text has been read. Format words combine a
 * container and a sample type, and the helpers mask out the half they need.
 */
#include "cli/audio/AudioFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "cli/Error.h"
#include "cli/audio/SampleTypes.h"

namespace solvane::cli {
namespace {

// libsndfile reports open errors through a process-wide slot.
std::mutex sndfileOpenMutex;

// Where audio for "-" goes: standard output, or the copy of it kept apart
// from what plug-ins print.
int audioOutput = STDOUT_FILENO;

std::string lowerCase(std::string s) {
  // std::tolower is undefined for negative values, so each char passes through unsigned char
  // first.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// libsndfile's messages end with a full stop and may start in capitals.
std::string tidy(std::string message) {
  // The whole trailing run goes, so "File is bad.\n" becomes "file is bad" and can follow a prefix
  // such as "cannot read: ".
  while (!message.empty() && (message.back() == '.' || message.back() == '\n' || message.back() == ' '))
    message.pop_back();
  if (!message.empty()) message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
  return message;
}

std::string extensionOf(const std::string& path);

// libsndfile's containers that have an extension.
std::vector<SF_FORMAT_INFO> majorFormats() {
  std::vector<SF_FORMAT_INFO> formats;
  int count = 0;
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
  for (int i = 0; i < count; ++i) {
    SF_FORMAT_INFO info{};
    // The index goes in through `format`, and libsndfile overwrites it with the format word.
    // Entries without an extension are dropped below, so callers can compare or insert `extension`
    // without a null test.
    info.format = i;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info);
    if (info.extension) formats.push_back(info);
  }
  return formats;
}

// Returns the container bits for a path's extension, or 0 for an unknown one. The spellings tested
// first take precedence over libsndfile's own list, so "take.OGA" is lowered to "oga" and gives
// SF_FORMAT_OGG.
int containerFor(const std::string& path) {
  const std::string extension = extensionOf(path);
  if (extension == "aif") return SF_FORMAT_AIFF;
  if (extension == "ogg" || extension == "oga" || extension == "opus") return SF_FORMAT_OGG;
  if (extension == "mp3") return SF_FORMAT_MPEG;
  // libsndfile names MPEG files .m1a, but writes them only as layer III (.mp3).
  if (extension == "m1a") return 0;
  for (const auto& info : majorFormats())
    if (extension == info.extension) return info.format & SF_FORMAT_TYPEMASK;
  return 0;
}

std::string extensionOf(const std::string& path) {
  // Only the last extension counts: "mix.v2.WAV" gives "wav". A name without one, or a bare
  // ".wav", gives an empty string, and the dot is erased only when there is one.
  std::string extension = lowerCase(std::filesystem::path(path).extension().string());
  if (!extension.empty()) extension.erase(0, 1);
  return extension;
}

// The encoding of a file type that holds no plain samples, by its extension.
int codecFor(const std::string& path) {
  const std::string extension = extensionOf(path);
  if (extension == "opus") return SF_FORMAT_OPUS;
  if (extension == "ogg" || extension == "oga") return SF_FORMAT_VORBIS;
  if (extension == "mp3") return SF_FORMAT_MPEG_LAYER_III;
  return 0;
}

// The samples an output takes unless told: a PCM or float input's own type
// (lossless ALAC as PCM of its depth); what a compressed input decodes to,
// float.
int defaultSample(int inputFormat) {
  switch (const int sample = inputFormat & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE: return sample;
    case SF_FORMAT_ALAC_16: return SF_FORMAT_PCM_16;
    // 20-bit samples go into 24-bit PCM, the next size up, so no bits are lost.
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24: return SF_FORMAT_PCM_24;
    case SF_FORMAT_ALAC_32: return SF_FORMAT_PCM_32;
    default: return SF_FORMAT_FLOAT;
  }
}

std::string containerName(int format) {
  SF_FORMAT_INFO info{};
  info.format = format & SF_FORMAT_TYPEMASK;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || !info.name) return "this";
  std::string name = info.name;
  // Keeps the first word only, so a name like "WAV (Microsoft)" becomes "WAV"; without a space,
  // find gives npos and the whole name stays.
  return name.substr(0, name.find(' '));
}

// "a WAV file", "an OGG file", "an MPEG-1/2 file" (as the names are spoken).
std::string aFile(int format) {
  const std::string name = containerName(format);
  return (std::string("AEIOUMRSX").find(name.front()) == std::string::npos ? "a " : "an ") + name + " file";
}

std::string sampleName(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return "8-bit PCM";
    case SF_FORMAT_PCM_16: return "16-bit PCM";
    case SF_FORMAT_PCM_24: return "24-bit PCM";
    case SF_FORMAT_PCM_32: return "32-bit PCM";
    case SF_FORMAT_FLOAT: return "32-bit float";
    case SF_FORMAT_DOUBLE: return "64-bit float";
    case SF_FORMAT_VORBIS: return "Vorbis";
    case SF_FORMAT_OPUS: return "Opus";
    default: break;
  }
  SF_FORMAT_INFO info{};
  info.format = format & SF_FORMAT_SUBMASK;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name) return info.name;
  return "encoded";
}

// libsndfile notes a header that promises more audio than the file holds as
// "data : 250000 (should be 100000)" (WAV) or "SSND : ..." (AIFF), in bytes.
std::int64_t missingBytes(SNDFILE* file) {
  // The log is copied into a 16 KiB buffer; what lies beyond that is not searched.
  std::vector<char> log(1 << 14);
  sf_command(file, SFC_GET_LOG_INFO, log.data(), int(log.size()));
  const std::string text(log.data());
  for (const char* chunk : {"data : ", "SSND : "}) {
    const auto at = text.find(chunk);
    if (at == std::string::npos) continue;
    long long promised = 0, held = 0;
    // A size of all ones is the streaming writers' "length unknown".
    constexpr long long kUnknownLength = 0xFFFFFFFFLL;
    // Both chunk labels are 7 characters long, hence the offset. The two numbers must both parse,
    // so a chunk line without the "should be" part counts as nothing missing. For "data : 250000
    // (should be 100000)" the result is 150000.
    if (std::sscanf(text.c_str() + at + 7, "%lld (should be %lld)", &promised, &held) == 2 && promised > held &&
        promised != kUnknownLength)
      return promised - held;
  }
  return 0;
}

// The 0 for encoded types is a signal to callers: InputFile then skips its correction for cut
// files, and audioBytes gives no size.
int bytesPerSample(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return 1;
    case SF_FORMAT_PCM_16: return 2;
    case SF_FORMAT_PCM_24: return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: return 4;
    case SF_FORMAT_DOUBLE: return 8;
    default: return 0;  // encoded
  }
}

// Where the output for standard output is finished before it is copied out.
std::string spoolTarget(const std::string& path) {
  if (!isStandardStream(path)) return path;
  // Asks about audioOutput, not descriptor 1, since descriptor 1 may already lead to standard
  // error. The check comes before any temporary file is made.
  if (isatty(audioOutput)) throw CliError("standard output", "is a terminal; redirect it to a file or a pipe");
  return (std::filesystem::temp_directory_path() / "solvane-standard-output").string();
}

void copyToStandardOutput(int from) {
  // A reader that goes away is an error to report, not a signal that ends us.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<char> buffer(1 << 20);
  for (off_t offset = 0;;) {
    if (cancelRequested) throw CliError("standard output", "interrupted");
    // pread takes its own offset, so it does not matter where libsndfile's last seek left the
    // descriptor.
    const ssize_t got = pread(from, buffer.data(), buffer.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw CliError("standard output", std::string("cannot read back the render: ") + std::strerror(errno));
    if (got == 0) return;
    offset += got;
    // A pipe may accept only part of a block, so the rest is offered again from `done` until all
    // of `got` is out.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = write(audioOutput, buffer.data() + done, std::size_t(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0)
        throw CliError("standard output", errno == EPIPE ? std::string("the reader closed the pipe")
                                                         : std::string("cannot write: ") + std::strerror(errno));
      done += put;
    }
  }
}

// Asks libsndfile whether container, sample type, channel count and rate go together, without
// opening a file.
bool canWrite(int format, int channels, int sampleRate) {
  SF_INFO info{};
  info.format = format;
  info.channels = channels;
  info.samplerate = sampleRate;
  return sf_format_check(&info) == SF_TRUE;
}

}  // namespace

// libsndfile's I/O on the temporary's descriptor, through callbacks that
// keep the first failed write: some of its writers (MPEG) do not pass one on.
struct DescriptorIo {
  // Borrowed from the OutputFile's TempFile; nothing here closes it.
  int descriptor;
  int error = 0;  // errno of the first failed write or seek

  static DescriptorIo& of(void* user) { return *static_cast<DescriptorIo*>(user); }
  static sf_count_t length(void* user) {
    struct stat s {};
    return fstat(of(user).descriptor, &s) == 0 ? sf_count_t(s.st_size) : -1;
  }
  static sf_count_t seek(sf_count_t offset, int whence, void* user) {
    const off_t at = lseek(of(user).descriptor, off_t(offset), whence);
    // Only the first errno is kept, because later failures may just follow from it.
    if (at < 0 && !of(user).error) of(user).error = errno;
    return at;
  }
  static sf_count_t read(void* into, sf_count_t count, void* user) {
    for (;;) {
      const ssize_t got = ::read(of(user).descriptor, into, std::size_t(count));
      if (got < 0 && errno == EINTR) continue;
      // A failed read is reported as 0 bytes, which libsndfile takes for the end of the data;
      // `error` is not set.
      return got < 0 ? 0 : got;
    }
  }
  static sf_count_t write(const void* from, sf_count_t count, void* user) {
    DescriptorIo& io = of(user);
    const auto* bytes = static_cast<const char*>(from);
    sf_count_t done = 0;
    while (done < count) {
      const ssize_t put = ::write(io.descriptor, bytes + done, std::size_t(count - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        // A write that takes nothing without an error would loop forever, so it ends the loop and
        // is recorded as a full disk.
        if (!io.error) io.error = put < 0 ? errno : ENOSPC;
        break;
      }
      done += put;
    }
    return done;
  }
  static sf_count_t tell(void* user) { return lseek(of(user).descriptor, 0, SEEK_CUR); }
};

void keepStandardOutputForAudio() {
  // Text still buffered must leave now, or it would come out on standard error after the switch.
  std::fflush(stdout);
  // Takes the lowest free descriptor from 3 up, clear of the three standard ones. Close-on-exec
  // keeps programs started later from holding the reader's pipe open. This has to happen before
  // dup2, which drops descriptor 1's link to the real output.
  const int audio = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (audio < 0)
    throw CliError("standard output", std::string("cannot keep it for the audio: ") + std::strerror(errno));
  dup2(STDERR_FILENO, STDOUT_FILENO);
  audioOutput = audio;
}

std::string streamName(const std::string& path, bool input) {
  return isStandardStream(path) ? (input ? "standard input" : "standard output") : path;
}

// Opens the file and works out two lengths: info_.frames, what can be read, and promisedFrames_,
// what the header announces. Each failure throws, so a constructed InputFile has an open file_.
InputFile::InputFile(const std::string& path) : path_(streamName(path, true)) {
  if (isStandardStream(path)) {
    if (isatty(STDIN_FILENO)) throw CliError(path_, "is a terminal; pipe or redirect audio into it");
    std::lock_guard lock(sndfileOpenMutex);
    // SF_FALSE leaves descriptor 0 open when the SNDFILE is closed.
    file_ = sf_open_fd(STDIN_FILENO, SFM_READ, &info_, SF_FALSE);
    if (!file_) throw CliError(path_, "cannot read: " + tidy(sf_strerror(nullptr)));
    // A stream's header may give any length (or none); it is read to its end.
    if (!info_.seekable) info_.frames = 0;
    promisedFrames_ = info_.frames;
    return;
  }
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) throw CliError(path, "no such file");
  if (std::filesystem::is_directory(path, ec)) throw CliError(path, "is a directory");
  // Held until the end of the constructor, because sf_strerror(nullptr) reads the shared slot that
  // another thread's open could overwrite.
  std::lock_guard lock(sndfileOpenMutex);
  file_ = sf_open(path.c_str(), SFM_READ, &info_);
  if (!file_) throw CliError(path, "cannot read: " + tidy(sf_strerror(nullptr)));
  // libsndfile gives the largest count for a length it cannot tell (a cut Ogg file).
  if (info_.frames >= SF_COUNT_MAX / 4) {
    // promisedFrames_ stays 0 and knownFrames gives nothing, so the huge count must not be taken
    // from info().frames.
    lengthKnown_ = false;
    return;
  }
  promisedFrames_ = info_.frames;
  const int frameBytes = bytesPerSample(info_.format) * info_.channels;
  // Missing bytes are rounded up to whole frames. Stereo 16-bit has 4 bytes a frame, so 150000
  // missing bytes add 37500 frames and 150001 add 37501; 0 missing adds (0 + 3) / 4 = 0.
  if (frameBytes > 0) promisedFrames_ += (missingBytes(file_) + frameBytes - 1) / frameBytes;
}

std::optional<std::int64_t> InputFile::knownFrames() const {
  if (!info_.seekable || !lengthKnown_) return std::nullopt;
  return info_.frames;
}

// When the open fails the constructor throws and no destructor runs, so file_ is never null here.
InputFile::~InputFile() { sf_close(file_); }

// `frames` counts whole frames, so the buffer needs room for frames times channels values. A
// return below `frames` means the end of the stream.
std::size_t InputFile::read(float* interleaved, std::size_t frames) {
  const sf_count_t got = sf_readf_float(file_, interleaved, static_cast<sf_count_t>(frames));
  // A short count alone could be the end or a failure, so the error state is asked as well; a
  // damaged file then throws instead of seeming to end early.
  if (got < 0 || sf_error(file_) != SF_ERR_NO_ERROR) throw CliError(path_, "cannot read: " + tidy(sf_strerror(file_)));
  framesRead_ += got;
  return static_cast<std::size_t>(got);
}

std::size_t InputFile::read(double* interleaved, std::size_t frames) {
  const sf_count_t got = sf_readf_double(file_, interleaved, static_cast<sf_count_t>(frames));
  if (got < 0 || sf_error(file_) != SF_ERR_NO_ERROR) throw CliError(path_, "cannot read: " + tidy(sf_strerror(file_)));
  framesRead_ += got;
  return static_cast<std::size_t>(got);
}

// Members are initialised in the order the class declares them, so name_ is ready when temp_ takes
// it. format_ keeps the format asked for, even when the file is opened as RF64 below.
OutputFile::OutputFile(const std::string& path, int format, int channels, int sampleRate)
    : name_(streamName(path, false)),
      toStandardOutput_(isStandardStream(path)),
      temp_(spoolTarget(path), "unfinished", name_),
      format_(format),
      channels_(channels) {
  const int sample = format & SF_FORMAT_SUBMASK;
  // RF64 is used only where libsndfile accepts it with this sample type, channel count and rate;
  // other WAV encodings stay plain WAV.
  const bool growsToRf64 =
      (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV && canWrite(SF_FORMAT_RF64 | sample, channels, sampleRate);
  SF_INFO info{};
  info.format = growsToRf64 ? SF_FORMAT_RF64 | sample : format;
  info.channels = channels;
  info.samplerate = sampleRate;
  std::lock_guard lock(sndfileOpenMutex);
  // libsndfile keeps this pointer and passes it to every callback until the file is closed, so the
  // object lives on the heap at a fixed address and must outlast file_.
  io_ = std::make_unique<DescriptorIo>(DescriptorIo{temp_.descriptor()});
  static SF_VIRTUAL_IO callbacks{DescriptorIo::length, DescriptorIo::seek, DescriptorIo::read, DescriptorIo::write,
                                 DescriptorIo::tell};
  file_ = sf_open_virtual(&callbacks, SFM_WRITE, &info, io_.get());
  if (!file_) throw CliError(name_, "cannot write: " + tidy(sf_strerror(nullptr)));
  if (growsToRf64) sf_command(file_, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
  // Integer outputs saturate instead of wrapping around on overs.
  sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

OutputFile::~OutputFile() {
  // Still open only when commit was not reached. Closing may write through io_ and temp_'s
  // descriptor, which are both alive because members are destroyed after this body.
  if (file_) sf_close(file_);
}

void OutputFile::check(sf_count_t written, std::size_t frames) {
  // The stored errno comes first: it names the cause, and it catches writers that report a full
  // count after a failed write. It is never cleared, so every later call throws too.
  if (io_->error) throw CliError(name_, std::string("cannot write: ") + std::strerror(io_->error));
  if (written != static_cast<sf_count_t>(frames)) throw CliError(name_, "cannot write: " + tidy(sf_strerror(file_)));
}

void OutputFile::write(const float* interleaved, std::size_t frames) {
  check(sf_writef_float(file_, interleaved, static_cast<sf_count_t>(frames)), frames);
}

void OutputFile::write(const double* interleaved, std::size_t frames) {
  check(sf_writef_double(file_, interleaved, static_cast<sf_count_t>(frames)), frames);
}

void OutputFile::write(const int* interleaved, std::size_t frames) {
  check(sf_writef_int(file_, interleaved, static_cast<sf_count_t>(frames)), frames);
}

// Call once, after the last write; file_ is null afterwards, so no more audio can be written.
void OutputFile::commit() {
  // Cleared before closing, so that the destructor does not close the file a second time if
  // something below throws.
  SNDFILE* file = std::exchange(file_, nullptr);
  if (sf_close(file) != 0) throw CliError(name_, "cannot write: the file could not be finished");
  // sf_close can still write buffered audio and the final header, so the errno is looked at once
  // more before the result is delivered.
  if (io_->error) throw CliError(name_, std::string("cannot write: ") + std::strerror(io_->error));
  if (toStandardOutput_) copyToStandardOutput(temp_.descriptor());  // the temporary goes with temp_
  else temp_.commit();
}

int chooseOutputFormat(const std::string& path, int inputFormat, const std::optional<std::string>& sampleFormat,
                       int channels, int sampleRate) {
  const std::string name = streamName(path, false);
  std::error_code ec;
  // With the error code overload, a path that does not exist yet simply counts as no directory.
  if (std::filesystem::is_directory(path, ec)) throw CliError(name, "is a directory");
  // A stream is WAV, or AU when AU came in.
  const int inputContainer = inputFormat & SF_FORMAT_TYPEMASK;
  const int container =
      isStandardStream(path) ? (inputContainer == SF_FORMAT_AU ? SF_FORMAT_AU : SF_FORMAT_WAV) : containerFor(path);
  if (container == 0)
    throw CliError(name, "unknown file type; name the output with an extension such as .wav, .flac or .aiff");
  if (sampleFormat) {
    const std::string wanted = lowerCase(*sampleFormat);
    const SampleType* entry = findSampleType(wanted);
    if (!entry)
      throw CliError(name, "unknown sample format \"" + *sampleFormat + "\" (" + sampleTypeNames(", ", ", ") + ")");
    const int format = container | entry->subtype;
    // An explicit sample type is never replaced by another: it fits or the call throws. The hint
    // about leaving out --format is added for extensions that have a codec of their own.
    if (!canWrite(format, channels, sampleRate))
      throw CliError(name, aFile(container) + " cannot hold " + sampleName(format) + " samples at " +
                               std::to_string(sampleRate) + " Hz" +
                               (codecFor(path) ? " (it is written in its own encoding: leave out --format)" : ""));
    return format;
  }
  // The first type the container takes wins. A 16-bit input to .wav stays 16-bit. A float input to
  // .flac fails both float tries and lands on 24-bit PCM. For .mp3 no plain type fits, so codecFor
  // decides; it gives 0 for plain containers, which the test skips.
  for (int sample : {defaultSample(inputFormat), int{SF_FORMAT_FLOAT}, int{SF_FORMAT_PCM_24}, int{SF_FORMAT_PCM_16},
                     codecFor(path)}) {
    if (sample && canWrite(container | sample, channels, sampleRate)) return container | sample;
  }
  throw CliError(name, aFile(container) + " cannot hold " + std::to_string(channels) + " channels at " +
                           std::to_string(sampleRate) + " Hz");
}

int fileRateFor(int format, int sampleRate) {
  auto listed = [sampleRate](std::initializer_list<int> rates) {
    return std::find(rates.begin(), rates.end(), sampleRate) != rates.end();
  };
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_OPUS: return listed({8000, 12000, 16000, 24000, 48000}) ? sampleRate : 48000;
    case SF_FORMAT_MPEG_LAYER_III:
      if (listed({8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000})) return sampleRate;
      // Tells the 44.1 kHz family from the rest: 88200 is 8 times 11025 and gives 44100, while
      // 96000 is no multiple and gives 48000.
      return sampleRate % 11025 == 0 ? 44100 : 48000;
    default: return sampleRate;
  }
}

std::optional<std::int64_t> audioBytes(int format, int channels, std::int64_t frames) {
  const int container = format & SF_FORMAT_TYPEMASK;
  // FLAC needs the container test, because its sample type is a PCM one with a size in bytes
  // although the stored data is compressed.
  const bool compressed = container == SF_FORMAT_FLAC || container == SF_FORMAT_OGG || container == SF_FORMAT_MPEG;
  const int bytes = bytesPerSample(format);
  if (bytes == 0 || compressed) return std::nullopt;
  // Ten seconds of stereo 24-bit at 48 kHz: 480000 * 2 * 3 = 2880000 bytes.
  return frames * channels * bytes;
}

void requireRoomFor(const std::string& path, int format, int channels, int sampleRate, std::int64_t expectedFrames,
                    std::int64_t longestFrames, std::int64_t extraBytes) {
  const auto longest = audioBytes(format, channels, longestFrames);
  // Encoded types have no size to predict, so they skip the free space check as well as the type's
  // limit.
  if (!longest) return;
  const int container = format & SF_FORMAT_TYPEMASK;
  // Must agree with OutputFile, which opens a WAV as RF64 under the same canWrite test; otherwise
  // a long WAV would be refused or let through wrongly.
  const bool sixtyFourBit =
      container == SF_FORMAT_W64 || container == SF_FORMAT_CAF || container == SF_FORMAT_RF64 ||
      container == SF_FORMAT_RAW ||
      (container == SF_FORMAT_WAV && canWrite(SF_FORMAT_RF64 | (format & SF_FORMAT_SUBMASK), channels, sampleRate));
  // 32-bit chunk sizes, less room for the header.
  constexpr std::int64_t kLimit = (std::int64_t(1) << 32) - (1 << 16);
  auto gigabytes = [](std::int64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", double(bytes) / 1e9);
    return std::string(text);
  };
  // The limit is 4294901760 bytes. Stereo 32-bit float at 48 kHz takes 384000 bytes a second, so
  // an AIFF reaches it after about 186 minutes.
  if (!sixtyFourBit && *longest > kLimit) {
    char length[64];
    std::snprintf(length, sizeof length, "%.1f minutes", double(longestFrames) / sampleRate / 60.0);
    throw CliError(streamName(path, false),
                   "this render can reach " + gigabytes(*longest) + " (" + length + "), more than the 4 GiB that " +
                       containerName(format) + " files can hold: name it .wav, .w64 or .caf, or give a shorter --tail");
  }
  namespace fs = std::filesystem;
  // Standard output is finished in the temporary folder first.
  const fs::path folder = isStandardStream(path)             ? fs::temp_directory_path()
                          : fs::path(path).has_parent_path() ? fs::path(path).parent_path()
                                                             : fs::path(".");
  std::error_code ec;
  const fs::space_info space = fs::space(folder, ec);
  // audioBytes is empty or not by format alone, so this one has a value because `longest` had.
  const std::int64_t needed = *audioBytes(format, channels, expectedFrames) + extraBytes;
  // A folder that cannot be queried, or whose free space is reported as unknown (all ones), does
  // not stop the render.
  if (!ec && space.available != static_cast<std::uintmax_t>(-1) && std::uintmax_t(needed) > space.available)
    throw CliError(streamName(path, false), "this render needs " + gigabytes(needed) + " and the folder has " +
                                                gigabytes(std::int64_t(space.available)) + " free");
}

// "-" has no extension, so it is not an audio file name here.
bool isAudioFileName(const std::string& path) { return containerFor(path) != 0; }

std::string writableFileTypes() {
  // The set sorts the list and drops duplicates. These spellings are added by hand because
  // containerFor accepts them whatever libsndfile lists.
  std::set<std::string> extensions = {"aif", "ogg", "opus", "mp3"};
  for (const auto& info : majorFormats()) extensions.insert(info.extension);
  std::string list;
  for (const auto& e : extensions)
    if (containerFor("x." + e)) list += (list.empty() ? "." : ", .") + e;
  return list;
}

std::string describeFormat(int format) { return containerName(format) + ", " + sampleName(format); }

}  // namespace solvane::cli
