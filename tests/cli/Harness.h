// Runs the built `solvane` program and reads and writes audio files for the
// end-to-end tests. Each test works in a folder of its own.
#pragma once

#include <sndfile.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace solvane::clitest {

struct Outcome {
  int status = 0;  // -1 when ended by a signal
  int signal = 0;  // the signal that ended it
  std::string out;
  std::string err;
  std::vector<std::string> errLines() const;
};

// `arguments` is passed to the shell as it stands after the program's path;
// `environment` ("VST_PATH=... HOME=...") is set for that run alone.
Outcome solvane(const std::string& arguments, const std::string& environment = "");
// The same after the shell words `before` ("ulimit -f 64;", "cd DIR &&",
// "VAR=value"),
// with standard input from `input`.
Outcome solvaneAfter(const std::string& before, const std::string& arguments, const std::string& input = "/dev/null");

struct Audio {
  int channels = 0;
  int rate = 0;
  int format = 0;
  std::vector<double> samples;  // interleaved
  std::size_t frames() const { return channels ? samples.size() / channels : 0; }
  double at(std::size_t frame, int channel) const { return samples[frame * channels + channel]; }
};

Audio readAudio(const std::filesystem::path& path);
void writeAudio(const std::filesystem::path& path, const Audio& audio);

// Music-like test signal: sines and noise, no sample closer to zero than 1e-3
// (far above the values the effect's input guard replaces).
Audio testSignal(int channels, int rate, double seconds, int format);

std::set<std::string> folderEntries(const std::filesystem::path& dir);

// A new empty folder for one test, apart from every other run of the suite
// (other builds of the tree may run it at the same time).
std::filesystem::path scratchFolder(const std::string& name);

}  // namespace solvane::clitest
