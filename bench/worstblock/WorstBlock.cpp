// The worst block against the median: times every block a host hands to
// fresh instances opened together, as when a session opens. K instances of
// one plug-in are created one after the other, then each block index runs
// one block of every instance (the host's period), timed on the wall clock.
// Each block index keeps its fastest of several repetitions (each with fresh
// instances), so that the machine's interruptions fall away and only the
// plug-in's own spikes remain. Also gives the memory each instance adds.
//
//   solvane_worst_block [--solvane LIB] [--peer LIB]... [--instances 1,64]
//                       [--blocks N] [--repetitions R] [--block 64] [--start 64]
//
// The first `start` blocks (cold caches, the first block's set-up) are
// reported apart: their worst is not the steady state's. Memory per instance
// is what a process holds more with the instances alive after their run
// (measured in a child forked before any plug-in is loaded), as PSS (a page
// mapped twice counts once) and RSS (it counts twice).
//
// Many plug-ins set the floating-point control word (flush to zero, denormals
// are zero) when they load; the word this program started with is put back
// after every load and before every timed call.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#if defined(__SSE__)
#include <immintrin.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "bench/PinkNoise.h"
#include "vst/host/HostedPlugin.h"

namespace {

struct FloatingPointWord {
  std::fenv_t environment{};
#if defined(__SSE__)
  unsigned csr = 0;
#endif
  FloatingPointWord() {
    std::fegetenv(&environment);
#if defined(__SSE__)
    csr = _mm_getcsr();
#endif
  }
  void restoreAll() const { std::fesetenv(&environment); }
  // Before a timed call: what the plug-ins change, cheaply.
  void restore() const {
#if defined(__SSE__)
    _mm_setcsr(csr);
#else
    std::fesetenv(&environment);
#endif
  }
};

struct HostState {
  float sampleRate;
  int blockSize;
};

enum : vst::VstInt32 { kGetSampleRate = 16, kGetBlockSize = 17, kGetCurrentProcessLevel = 23 };

vst::VstIntPtr VSTCALL hostCallback(vst::AEffect* effect, vst::VstInt32 opcode, vst::VstInt32, vst::VstIntPtr, void*,
                                    float) {
  const auto* state = effect ? static_cast<const HostState*>(effect->user) : nullptr;
  switch (opcode) {
    case vst::audioMasterVersion: return 2400;
    case kGetSampleRate: return state ? static_cast<vst::VstIntPtr>(state->sampleRate) : 44100;
    case kGetBlockSize: return state ? state->blockSize : 64;
    case kGetCurrentProcessLevel: return 2;  // realtime
    default: return 0;
  }
}

struct Setup {
  std::string name, path;
};

struct Options {
  std::vector<int> instances{1, 64};
  int blocks = 4096, repetitions = 7, block = 64;
  int start = 64;  // blocks of the session's start, apart from the median and worst
  float sampleRate = 44100.0f;
};

// Kilobytes the process holds: resident (Rss) and resident with each page
// shared by n mappings counted 1/n times (Pss). Zero where the system does
// not say.
struct Memory {
  double rss = 0, pss = 0;
};
Memory processMemory() {
  Memory m;
  std::ifstream rollup("/proc/self/smaps_rollup");
  for (std::string line; std::getline(rollup, line);) {
    double kb = 0;
    if (std::sscanf(line.c_str(), "Rss: %lf kB", &kb) == 1) m.rss = kb;
    if (std::sscanf(line.c_str(), "Pss: %lf kB", &kb) == 1) m.pss = kb;
  }
  return m;
}

// One repetition: K fresh instances, every block timed.
class Session {
 public:
  Session(const Setup& setup, int count, const Options& o, const FloatingPointWord& word) : word_(word) {
    state_ = {o.sampleRate, o.block};
    for (int i = 0; i < count; ++i) {
      std::string error;
      auto plugin = vst::HostedPlugin::load(setup.path, error, hostCallback);
      word_.restoreAll();
      if (!plugin) throw std::runtime_error(error);
      vst::AEffect* effect = plugin->effect();
      if (effect->numInputs != 2 || effect->numOutputs != 2) throw std::runtime_error(setup.path + ": not 2 in, 2 out");
      effect->user = &state_;
      plugin->dispatch(vst::effOpen);
      plugin->dispatch(vst::effSetSampleRate, 0, 0, nullptr, o.sampleRate);
      plugin->dispatch(vst::effSetBlockSize, 0, o.block);
      plugin->dispatch(vst::effMainsChanged, 0, 1);
      plugin->dispatch(vst::effStartProcess);
      word_.restoreAll();
      plugins_.push_back(std::move(plugin));
    }
  }
  ~Session() {
    for (auto& plugin : plugins_) {
      plugin->dispatch(vst::effStopProcess);
      plugin->dispatch(vst::effMainsChanged, 0, 0);
    }
    plugins_.clear();
    word_.restoreAll();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Each block index's time in nanoseconds into `fastest` (kept where lower).
  void run(const std::vector<std::vector<float>>& noise, const Options& o, std::vector<double>& fastest) {
    std::vector<float> outL(o.block), outR(o.block);
    float* out[2] = {outL.data(), outR.data()};
    const std::size_t cycle = noise[0].size() - static_cast<std::size_t>(o.block);
    for (int b = 0; b < o.blocks; ++b) {
      const std::size_t at = static_cast<std::size_t>(b) * o.block % cycle;
      float* in[2] = {const_cast<float*>(noise[0].data() + at), const_cast<float*>(noise[1].data() + at)};
      const auto start = std::chrono::steady_clock::now();
      for (auto& plugin : plugins_) {
        word_.restore();
        plugin->process(in, out, o.block);
      }
      const auto end = std::chrono::steady_clock::now();
      const double ns = std::chrono::duration<double, std::nano>(end - start).count();
      fastest[b] = std::min(fastest[b], ns);
    }
    word_.restoreAll();
  }

 private:
  const FloatingPointWord& word_;
  HostState state_{};
  std::vector<std::unique_ptr<vst::HostedPlugin>> plugins_;
};

struct Result {
  std::vector<double> fastest;
  Memory perInstance;
};

// The memory K instances add after a run of the blocks, measured in a child
// process forked before this one has loaded any plug-in, so that no memory
// another plug-in left in the heap is counted as reused. Throws where the
// plug-in does not load.
Memory instanceMemory(const Setup& setup, int count, const Options& o, const FloatingPointWord& word,
                      const std::vector<std::vector<float>>& noise) {
#if defined(__linux__)
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    struct {
      Memory m;
      char error[512];
    } answer{};
    try {
      const Memory before = processMemory();
      Session session(setup, count, o, word);
      std::vector<double> fastest(o.blocks, 1e300);
      session.run(noise, o, fastest);
      const Memory after = processMemory();
      answer.m = {(after.rss - before.rss) / count, (after.pss - before.pss) / count};
    } catch (const std::exception& e) {
      std::snprintf(answer.error, sizeof answer.error, "%s", e.what());
    }
    _exit(write(pipeEnds[1], &answer, sizeof answer) == sizeof answer ? 0 : 1);
  }
  close(pipeEnds[1]);
  struct {
    Memory m;
    char error[512];
  } answer{};
  const bool answered = child > 0 && read(pipeEnds[0], &answer, sizeof answer) == sizeof answer;
  close(pipeEnds[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  if (!answered) return {};
  if (answer.error[0]) throw std::runtime_error(answer.error);
  return answer.m;
#else
  (void)setup, (void)count, (void)o, (void)word, (void)noise;
  return {};
#endif
}

std::string nameFor(const std::string& path) {
  const std::string file = std::filesystem::path(path).filename().string();
  if (file == "DragonflyPlateReverb-vst.so") return "Dragonfly Plate";
  return std::filesystem::path(path).stem().string();
}

// Median and worst over the blocks after the start; the start's worst apart.
void report(const Setup& setup, int count, const Result& r, const Options& o, double period) {
  const auto start = r.fastest.begin(), settled = start + o.start;
  std::vector<double> sorted(settled, r.fastest.end());
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[sorted.size() / 2], worst = sorted.back();
  const auto worstAt = std::max_element(settled, r.fastest.end()) - start;
  const double startWorst = settled > start ? *std::max_element(start, settled) : 0.0;
  const auto kb = [](double v) { return v > 0 ? std::to_string(std::lround(v)) : std::string("–"); };
  std::printf("| %s | %d | %.2f | %.2f | %.2f | %ld | %.0f %% | %.1f | %s | %s |\n", setup.name.c_str(), count,
              median / 1000, worst / 1000, worst / median, static_cast<long>(worstAt), 100 * worst / period,
              startWorst / 1000, kb(r.perInstance.pss).c_str(), kb(r.perInstance.rss).c_str());
}

int run(int argc, char** argv) {
  CLI::App app{"Times every block of fresh plug-in instances opened together: median and worst block."};
  Options o;
  std::string solvane = SOLVANE_PLUGIN_PATH;
  std::vector<std::string> peers;
  app.add_option("--solvane", solvane, "the Solvane library")->capture_default_str();
  app.add_option("--peer", peers, "a peer plug-in library (repeatable)");
  app.add_option("--instances", o.instances, "instances opened together")
      ->delimiter(',')
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--blocks", o.blocks, "blocks timed per repetition")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--repetitions", o.repetitions, "repetitions (each block index keeps its fastest)")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--start", o.start, "the first blocks, whose worst is reported apart")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  app.add_option("--block", o.block, "frames per block")->check(CLI::PositiveNumber)->capture_default_str();
  CLI11_PARSE(app, argc, argv);

#if defined(__GLIBC__)
  // Large blocks always mapped and given back when freed: otherwise freed
  // instances stay in the heap and the next ones' memory goes uncounted.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
  const FloatingPointWord word;
  std::vector<Setup> setups;
  if (!solvane.empty()) setups.push_back({"Solvane", solvane});
  for (const std::string& path : peers) setups.push_back({nameFor(path), path});
  if (setups.empty()) {
    std::fprintf(stderr, "solvane_worst_block: nothing to measure: give --solvane or --peer\n");
    return 1;
  }
  if (o.blocks <= o.start) {
    std::fprintf(stderr, "solvane_worst_block: --blocks (%d) must be more than --start (%d)\n", o.blocks, o.start);
    return 1;
  }
  std::vector<std::vector<float>> noise = bench::pinkNoiseStereo<float>(std::size_t{1} << 16);
  // Memory first, each in a child of its own (each setup's loading checked
  // before any output).
  std::vector<std::vector<Memory>> memory(o.instances.size(), std::vector<Memory>(setups.size()));
  for (std::size_t c = 0; c < o.instances.size(); ++c)
    for (std::size_t i = 0; i < setups.size(); ++i)
      memory[c][i] = instanceMemory(setups[i], o.instances[c], o, word, noise);

  const double period = 1e9 * o.block / o.sampleRate;
  std::printf(
      "Block %d at %.1f kHz (a period of %.0f µs); each block index the fastest of %d repetitions of %d "
      "blocks with fresh instances. Median and worst from block %d on; the start's worst (blocks 0 to %d, "
      "cold caches) apart. Memory per instance after the run, in a process of its own: PSS counts a page mapped twice "
      "once, RSS twice. "
      "The floating-point control word is put back after every load and before every timed call.\n\n",
      o.block, o.sampleRate / 1000, period / 1000, o.repetitions, o.blocks, o.start, o.start - 1);
  std::printf(
      "| plug-in | instances | median block (µs) | worst block (µs) | worst / median | worst at block "
      "| worst / period | start's worst (µs) | memory per instance, PSS (KB) | RSS (KB) |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (std::size_t c = 0; c < o.instances.size(); ++c) {
    const int count = o.instances[c];
    // The plug-ins' repetitions interleaved: one of each in turn.
    std::vector<Result> results(setups.size());
    for (std::size_t i = 0; i < setups.size(); ++i) {
      results[i].fastest.assign(o.blocks, 1e300);
      results[i].perInstance = memory[c][i];
    }
    for (int rep = 0; rep < o.repetitions; ++rep) {
      for (std::size_t i = 0; i < setups.size(); ++i) {
        Session session(setups[i], count, o, word);
        session.run(noise, o, results[i].fastest);
      }
    }
    for (std::size_t i = 0; i < setups.size(); ++i) report(setups[i], count, results[i], o, period);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "solvane_worst_block: %s\n", e.what());
    return 1;
  }
}
