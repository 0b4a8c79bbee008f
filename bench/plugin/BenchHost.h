// Drives one loaded plug-in for the benchmarks the way a host does: open,
// sample rate, block size, resume, start, then fixed-size blocks of pink
// noise on every input channel. Times the processing calls with the thread's
// CPU clock. The floating-point control state found when the first host was
// made is put back after every load and before every processing call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/FpControl.h"
#include "vst/host/HostedPlugin.h"

namespace bench {

struct PluginSetup {
  std::string label;  // one word, used to pick a single setup from the command line
  std::string name;   // as printed in the table
  std::string path;
  double sampleRate = 44100.0;
  std::vector<std::pair<int, float>> parameters;  // index, normalised value
  bool silentInput = false;                       // measured blocks carry digital silence (after the warm-up's noise)
};

std::int64_t threadCpuNanoseconds();

// The state every measurement runs with (saved on first use, before any load).
const FpControl& benchFpControl();

class BenchHost {
 public:
  static std::unique_ptr<BenchHost> load(const PluginSetup& setup, int blockSize, std::string& error);
  ~BenchHost();

  const PluginSetup& setup() const { return setup_; }
  int inputs() const { return inputs_; }
  int outputs() const { return outputs_; }
  bool canDouble() const { return canDouble_; }
  double sampleRate() const { return setup_.sampleRate; }
  int blockSize() const { return blockSize_; }

  // Processes at least `frames` frames in whole blocks; returns the frames done.
  template <typename Sample>
  std::int64_t run(std::int64_t frames, bool silent);
  // Like run, and returns the thread CPU time per frame in nanoseconds.
  template <typename Sample>
  double timePerFrame(std::int64_t frames);
  // Runs `blocks` blocks of noise and tells whether every output channel
  // equalled its input (the plug-in passed the audio through dry).
  template <typename Sample>
  bool passesThroughDry(int blocks);
  // What the plug-in changed in the floating-point control state when it was
  // loaded ("" if nothing).
  const std::string& fpChangeOnLoad() const { return fpChangeOnLoad_; }

 private:
  BenchHost(PluginSetup setup, int blockSize, std::unique_ptr<vst::HostedPlugin> plugin);
  template <typename Sample>
  struct Buffers {
    std::vector<std::vector<Sample>> noise;  // two channels of pink noise, read cyclically
    std::vector<Sample> silence;
    std::vector<std::vector<Sample>> out;
    std::vector<Sample*> inPointers, outPointers;
  };
  template <typename Sample>
  Buffers<Sample>& buffers();

  PluginSetup setup_;
  int blockSize_;
  std::unique_ptr<vst::HostedPlugin> plugin_;
  int inputs_ = 0, outputs_ = 0;
  bool canDouble_ = false;
  std::string fpChangeOnLoad_;
  std::int64_t position_ = 0;
  Buffers<float> floats_;
  Buffers<double> doubles_;
};

}  // namespace bench
