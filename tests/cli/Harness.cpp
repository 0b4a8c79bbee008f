/*
 * Builds a shell command around the program under test, runs it, and turns the wait status and two
 * capture files into an Outcome. solvane() passes through solvaneAfter(), so both share one way of
 * naming, reading and deleting those files. The audio helpers go through libsndfile and throw when
 * a file cannot be opened, which ends the calling test. Test signals and scratch folders depend on
 * their arguments, and the folders on the process ID too.
 */
#include "Harness.h"

#include <sys/wait.h>
#include <unistd.h>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace solvane::clitest {
namespace {

// An unopened file gives an empty string, since nothing is inserted into the stream.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// A final newline adds no empty line: "a\nb\n" gives two entries, while a blank line in between
// counts.
std::vector<std::string> Outcome::errLines() const {
  std::vector<std::string> lines;
  std::stringstream s(err);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  return lines;
}

Outcome solvane(const std::string& arguments, const std::string& environment) {
  return solvaneAfter(environment, arguments);
}

Outcome solvaneAfter(const std::string& before, const std::string& arguments, const std::string& input) {
  // Together with the process ID, the counter gives each run in this process its own pair of
  // capture files.
  static int counter = 0;
  const auto base = std::filesystem::temp_directory_path() /
                    ("solvane-cli-run-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  // "exec" so that a signal that ends the program is the shell's status too.
  const std::string command = (before.empty() ? "" : before + " ") + "exec " + SOLVANE_CLI_PATH + " " + arguments +
                              " >" + base.string() + ".out 2>" + base.string() + ".err <" + input;
  const int raw = std::system(command.c_str());
  Outcome run;
  // system() returns a wait status, not an exit code: exit 3 gives status 3 and signal 0, an end
  // by signal 11 gives -1 and 11.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
  run.out = slurp(base.string() + ".out");
  run.err = slurp(base.string() + ".err");
  std::filesystem::remove(base.string() + ".out");
  std::filesystem::remove(base.string() + ".err");
  return run;
}

Audio readAudio(const std::filesystem::path& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) throw std::runtime_error("cannot read " + path.string());
  Audio audio;
  audio.channels = info.channels;
  audio.rate = info.samplerate;
  audio.format = info.format;
  audio.samples.resize(std::size_t(info.frames) * info.channels);
  sf_readf_double(file, audio.samples.data(), info.frames);
  sf_close(file);
  return audio;
}

void writeAudio(const std::filesystem::path& path, const Audio& audio) {
  SF_INFO info{};
  info.channels = audio.channels;
  info.samplerate = audio.rate;
  info.format = audio.format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) throw std::runtime_error("cannot write " + path.string());
  sf_writef_double(file, audio.samples.data(), sf_count_t(audio.frames()));
  sf_close(file);
}

Audio testSignal(int channels, int rate, double seconds, int format) {
  Audio audio{channels, rate, format, {}};
  std::uint32_t noise = 12345;
  const auto frames = std::size_t(seconds * rate);
  for (std::size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      noise = noise * 1664525u + 1013904223u;
      const double t = double(i) / rate;
      // The top 24 bits over 2^23, less one, lie in [-1, 1), so sine and noise together stay
      // within 0.5.
      double v = 0.3 * std::sin(2 * M_PI * (220.0 + 110.0 * c) * t) + 0.2 * (double(noise >> 8) / 8388608.0 - 1.0);
      // The floor survives the rounding below: 1e-3 * 32768 = 32.768 rounds to 33, which is about
      // 0.001007.
      if (std::abs(v) < 1e-3) v = v < 0 ? -1e-3 : 1e-3;
      // Exactly representable in every sample type the tests write.
      audio.samples.push_back(std::round(v * 32768.0) / 32768.0);
    }
  }
  return audio;
}

std::filesystem::path scratchFolder(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("solvane-cli-" + name + "-" + std::to_string(getpid()));
  // A second call with the same name in one process empties the first folder.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

std::set<std::string> folderEntries(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

}  // namespace solvane::clitest
