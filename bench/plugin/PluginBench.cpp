// Whole-plug-in benchmark: Solvane and any peer plug-ins loaded through the
// VST 2.4 interface, fed 44.1 kHz stereo pink noise, timed side by side.
//
//   solvane_plugin_bench [--peer LIB]...            the interleaved table
//   solvane_plugin_bench --run LABEL --frames N     one setup, N frames, untimed
//                                                    (for instruction counts)
//   --instances K                                    K instances of each setup,
//                                                    one block each in turn
//   solvane_plugin_bench --list                     label, name, channels, sample types
//                                                    (tab-separated)
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/plugin/BenchHost.h"

namespace bench {
namespace {

// Positions in the plug-in's own parameter list, counted from 0, so kDerez is 1. An entry inserted
// or moved here would set a different parameter with no compile error.
enum SolvaneParameter { kRegen, kDerez, kFilter, kEarlyRF, kPredelay, kDryWet };

// measureGroup looks up the label solvane to find the row the others are divided by, so renaming
// it turns the ratio column into dashes. An empty parameter list asks for no parameter change.
std::vector<PluginSetup> solvaneSetups(const std::string& path) {
  return {
      {"solvane", "Solvane", path, 44100.0, {}, false},
      {"solvane-derez0.5", "Solvane, Derez 0.5", path, 44100.0, {{kDerez, 0.5f}}, false},
      {"solvane-derez0.1", "Solvane, Derez 0.1", path, 44100.0, {{kDerez, 0.1f}}, false},
      {"solvane-96k", "Solvane, 96 kHz", path, 96000.0, {}, false},
      {"solvane-silence", "Solvane, silence after noise", path, 44100.0, {}, true},
  };
}

// Known peers by library file name; others get their file name as label.
PluginSetup peerSetup(const std::string& path) {
  static const std::map<std::string, std::pair<std::string, std::string>> kKnown = {
      {"DragonflyRoomReverb-vst.so", {"dragonfly-room", "Dragonfly Room"}},
      {"DragonflyHallReverb-vst.so", {"dragonfly-hall", "Dragonfly Hall"}},
      {"DragonflyPlateReverb-vst.so", {"dragonfly-plate", "Dragonfly Plate"}},
      {"DragonflyEarlyReflections-vst.so", {"dragonfly-early", "Dragonfly Early Reflections"}},
      {"MVerb-vst.so", {"mverb", "MVerb"}},
      {"MaGigaverb-vst.so", {"magigaverb", "MaGigaverb"}},
      {"MaFreeverb-vst.so", {"mafreeverb", "MaFreeverb"}},
      {"ZamVerb-vst.so", {"zamverb", "ZamVerb"}},
      {"libFdnReverb.so", {"fdnreverb", "FdnReverb"}},
  };
  // The file name must match exactly: plugins/MVerb-vst.so is found as mverb, while
  // plugins/Foo-vst.so is not in the table and gets Foo-vst, the name without its extension, as
  // both label and name.
  const std::string file = std::filesystem::path(path).filename().string();
  const auto found = kKnown.find(file);
  PluginSetup setup;
  setup.path = path;
  setup.label = found != kKnown.end() ? found->second.first : std::filesystem::path(path).stem().string();
  setup.name = found != kKnown.end() ? found->second.second : setup.label;
  return setup;
}

// Takes a copy, so the caller's samples keep their order. An even count averages the middle pair:
// 9, 1, 4, 2 sorts to 1, 2, 4, 9 and gives 3. There must be at least one value.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

struct Options {
  std::vector<int> blocks{64, 512, 4096};
  std::vector<std::string> types{"float", "double"};
  std::vector<int> instances{1};
  int rounds = 15;
  // A multiple of the default block sizes, so a round is exactly this long at 64, 512 and 4096
  // (512, 64 and 8 blocks). Other sizes round up to whole blocks: 1000 would run 33 blocks, 33000
  // frames.
  std::int64_t roundFrames = 32768;
  std::int64_t warmupFrames = 44100;
};

std::string channels(const BenchHost& host) {
  return std::to_string(host.inputs()) + "→" + std::to_string(host.outputs());
}

// K instances of one setup, driven as a host drives a session: one block of
// each in turn.
class Instances {
 public:
  // All or nothing: the first instance that fails to load drops those already made and returns an
  // empty group, with error left for the caller to print. count must be positive, or an empty
  // group would no longer mean a failure.
  static Instances load(const PluginSetup& setup, int block, int count, std::string& error) {
    Instances group;
    for (int i = 0; i < count; ++i) {
      auto host = BenchHost::load(setup, block, error);
      if (!host) return {};
      group.hosts_.push_back(std::move(host));
    }
    return group;
  }
  bool empty() const { return hosts_.empty(); }
  const BenchHost& first() const { return *hosts_.front(); }
  BenchHost& firstHost() { return *hosts_.front(); }
  int count() const { return static_cast<int>(hosts_.size()); }

  // Processes at least `frames` frames in each instance; returns the frames
  // done by all of them together.
  template <typename Sample>
  std::int64_t run(std::int64_t frames, bool silent) {
    std::int64_t done = 0;
    // The loop counts frames per instance while done adds up the whole group. Asking a host for 1
    // frame makes it run one whole block, which gives the turn-taking: 1000 frames at block 512
    // with 3 instances make 2 passes of 3 blocks, and done is 3072.
    for (std::int64_t each = 0; each < frames; each += first().blockSize())
      for (auto& host : hosts_) done += host->template run<Sample>(1, silent);
    return done;
  }
  // Thread CPU time per frame of one instance, in nanoseconds.
  template <typename Sample>
  double timePerFrame(std::int64_t frames) {
    const std::int64_t start = threadCpuNanoseconds();
    const std::int64_t done = run<Sample>(frames, first().setup().silentInput);
    // Dividing by the group's total keeps the figure comparable between instance counts: 64
    // instances that do 32768 frames each in 6291456 ns give 6291456 / 2097152 = 3 ns per frame.
    return static_cast<double>(threadCpuNanoseconds() - start) / static_cast<double>(done);
  }

 private:
  std::vector<std::unique_ptr<BenchHost>> hosts_;
};

// Measures one combination of sample type, block size and instance count and prints its rows. The
// setups are all loaded before the first round, and those that remain stay alive together so that
// their rounds can be interleaved.
template <typename Sample>
void measureGroup(const std::vector<PluginSetup>& setups, int block, int instances, const Options& options,
                  bool header) {
  std::vector<Instances> groups;
  for (const PluginSetup& setup : setups) {
    std::string error;
    Instances group = Instances::load(setup, block, instances, error);
    if (group.empty()) {
      std::fprintf(stderr, "%s\n", error.c_str());
      continue;
    }
    if (sizeof(Sample) == sizeof(double) && !group.first().canDouble()) continue;
    groups.push_back(std::move(group));
  }
  if (groups.empty()) return;
  // The warm-up is noise even for a setup whose timed input is silence, so that its silence
  // follows signal.
  for (auto& group : groups) group.run<Sample>(options.warmupFrames, false);
  // A plug-in that hands its input back unchanged at this block size is not
  // processing: it is marked, not timed.
  std::vector<std::string> dry;
  // i stays put after an erase because the next group slides into that slot. Testing one instance
  // is enough, as a group's instances come from the same setup.
  for (std::size_t i = 0; i < groups.size();)
    if (groups[i].firstHost().template passesThroughDry<Sample>(8)) {
      // Built before the erase, which destroys the host it is read from. The text starts at the
      // plug-in column; the print below puts instances, block and sample type in front.
      dry.push_back("| " + groups[i].first().setup().name + " | " + channels(groups[i].first()));
      groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }

  // A B C …, then B C … A: every plug-in runs in every position, and a slow
  // moment of the machine falls on all of them alike.
  std::vector<std::vector<double>> samples(groups.size());
  for (int round = 0; round < options.rounds; ++round)
    for (std::size_t k = 0; k < groups.size(); ++k) {
      // With 3 groups, round 4 starts at (0 + 4) % 3 = 1 and runs 1, 2, 0. Results are filed under
      // the group i, not the turn k.
      const std::size_t i = (k + static_cast<std::size_t>(round)) % groups.size();
      samples[i].push_back(groups[i].template timePerFrame<Sample>(options.roundFrames));
    }

  // Stays 0 when the solvane setup did not load, lacks this sample type or passed through dry; the
  // ratio column then keeps its dash.
  double reference = 0.0;
  for (std::size_t i = 0; i < groups.size(); ++i)
    if (groups[i].first().setup().label == "solvane") reference = median(samples[i]);
  if (header) {
    std::printf("| instances | block | samples | plug-in | channels | ns/frame | realtime × | ratio to Solvane |\n");
    std::printf("|---:|---:|---|---|---|---:|---:|---:|\n");
  }
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const BenchHost& host = groups[i].first();
    const double ns = median(samples[i]);
    // 1e9 / sampleRate is the time one frame lasts, 22675.7 ns at 44.1 kHz, so 50 ns per frame is
    // about 454 times realtime. The ratio compares cost per frame, not per second of audio: a 96
    // kHz setup at ratio 1.00 still costs 2.18 times as much per second.
    const double realtime = 1e9 / host.sampleRate() / ns;
    char ratio[32] = "–";
    if (reference > 0.0) std::snprintf(ratio, sizeof ratio, "%.2f", ns / reference);
    std::printf("| %d | %d | %s | %s | %s | %.1f | %.0f | %s |\n", instances, block,
                sizeof(Sample) == 4 ? "float" : "double", host.setup().name.c_str(), channels(host).c_str(), ns,
                realtime, ratio);
  }
  for (const std::string& name : dry)
    std::printf("| %d | %d | %s %s | dry pass-through: not timed | – | – |\n", instances, block,
                sizeof(Sample) == 4 ? "float" : "double", name.c_str());
  std::fflush(stdout);
}

// Runs the frames straight after loading, with no warm-up, so a silent setup gets silence from its
// first block. With frames at 0 the plug-in is loaded and processes nothing. If two setups share a
// label, the first is taken.
int runOne(const std::vector<PluginSetup>& setups, const std::string& label, int block, int instances,
           const std::string& type, std::int64_t frames) {
  const auto setup = std::find_if(setups.begin(), setups.end(), [&](const auto& s) { return s.label == label; });
  if (setup == setups.end()) {
    std::fprintf(stderr, "no setup called %s (see --list)\n", label.c_str());
    return 1;
  }
  std::string error;
  Instances group = Instances::load(*setup, block, instances, error);
  if (group.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (type == "double") {
    if (!group.first().canDouble()) {
      std::fprintf(stderr, "%s has no 64-bit processing\n", label.c_str());
      return 1;
    }
    group.run<double>(frames, setup->silentInput);
  } else {
    group.run<float>(frames, setup->silentInput);
  }
  return 0;
}

// Channel counts and 64-bit support are read from a loaded plug-in, so each setup is opened for
// its row and closed again.
int list(const std::vector<PluginSetup>& setups) {
  for (const PluginSetup& setup : setups) {
    std::string error;
    auto host = BenchHost::load(setup, 512, error);
    if (!host) {
      std::fprintf(stderr, "%s\n", error.c_str());
      continue;
    }
    std::printf("%s\t%s\t%s\t%s\n", setup.label.c_str(), setup.name.c_str(), channels(*host).c_str(),
                host->canDouble() ? "float double" : "float");
  }
  return 0;
}

}  // namespace
}  // namespace bench

namespace bench {
namespace {

int run(int argc, char** argv) {
  CLI::App app{"Times Solvane and peer VST 2.4 plug-ins side by side on stereo pink noise."};
  Options options;
  std::string solvane = SOLVANE_PLUGIN_PATH;
  std::vector<std::string> peers;
  std::string runLabel, runType = "float";
  std::int64_t runFrames = 0;
  int runBlock = 512;
  bool listOnly = false;
  app.add_option("--solvane", solvane, "the Solvane library")->capture_default_str();
  app.add_option("--peer", peers, "a peer plug-in library (repeatable)");
  app.add_option("--blocks", options.blocks, "block sizes")->delimiter(',')->capture_default_str();
  app.add_option("--types", options.types, "sample types")->delimiter(',')->check(CLI::IsMember({"float", "double"}));
  app.add_option("--instances", options.instances, "instances of each setup, one block each in turn")
      ->delimiter(',')
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--rounds", options.rounds, "timed rounds per plug-in (the median is reported)")
      ->capture_default_str();
  app.add_option("--round-frames", options.roundFrames, "frames per timed round")->capture_default_str();
  app.add_option("--warmup-frames", options.warmupFrames, "untimed frames first")->capture_default_str();
  app.add_option("--run", runLabel, "run one setup untimed, for instruction counts");
  app.add_option("--frames", runFrames, "frames for --run");
  app.add_option("--block", runBlock, "block size for --run")->capture_default_str();
  app.add_option("--type", runType, "sample type for --run")->check(CLI::IsMember({"float", "double"}));
  app.add_flag("--list", listOnly, "list the setups with their channel counts");
  CLI11_PARSE(app, argc, argv);

  std::vector<PluginSetup> setups;
  if (!solvane.empty()) setups = solvaneSetups(solvane);
  for (const std::string& path : peers) setups.push_back(peerSetup(path));
  if (setups.empty()) {
    std::fprintf(stderr, "nothing to measure: give --solvane or --peer\n");
    return 1;
  }
  if (listOnly) return list(setups);
  // This path uses --block and the first --instances value; --blocks and --types are not read.
  // --list wins if both are given.
  if (!runLabel.empty()) return runOne(setups, runLabel, runBlock, options.instances.front(), runType, runFrames);

  // Nothing has been loaded yet on this path, so the state saved by this first benchFpControl()
  // call is the program's own and not one a plug-in has changed.
  std::printf(
      "Floating-point control state during every measurement: %s (put back after every plug-in load and "
      "before every processing call).\n",
      benchFpControl().summary().c_str());
  for (const PluginSetup& setup : setups) {
    std::string error;
    auto host = BenchHost::load(setup, 512, error);
    if (host && !host->fpChangeOnLoad().empty())
      std::printf("- %s sets %s when it loads.\n", setup.name.c_str(), host->fpChangeOnLoad().c_str());
  }
  std::printf("\n");
  std::fflush(stdout);
  bool header = true;
  for (const std::string& type : options.types)
    for (int instances : options.instances)
      for (int block : options.blocks) {
        if (type == "double") measureGroup<double>(setups, block, instances, options, header);
        else measureGroup<float>(setups, block, instances, options, header);
        header = false;
      }
  return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  try {
    return bench::run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "solvane_plugin_bench: %s\n", e.what());
    return 1;
  }
}
