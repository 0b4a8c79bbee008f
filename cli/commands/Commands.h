// The subcommands of `solvane`, each given its parsed command line. They
// throw CliError for a failure that ends the command; runRender reports a
// failed file itself and goes on with the others.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/render/OutputStage.h"
#include "cli/render/PluginHost.h"
#include "cli/render/Render.h"

namespace solvane::cli {

struct RenderCommand {
  std::vector<std::string> files;  // IN OUT, or inputs when outputDir is set
  std::optional<std::string> outputDir;
  unsigned jobs = 0;  // 0: one per core
  PluginSettings plugin;
  std::optional<std::string> savePresetPath;
  RenderOptions options;
  std::optional<std::string> sampleFormat;
  OutputShaping shaping;
  bool monoMix = false;            // a mono effect on a stereo file: one instance on their average
  std::optional<int> voicingRate;  // the effect runs at this rate, the files keep theirs
  bool quiet = false;
  bool json = false;
};

struct DemoCommand {
  std::string output = "solvane-demo.wav";
  bool quiet = false;
};

struct InfoCommand {
  PluginSettings plugin;
  bool json = false;
};

struct IrCommand {
  std::string output;
  PluginSettings plugin;
  std::optional<std::string> savePresetPath;
  int sampleRate = 44100;
  std::optional<int> precision;  // empty: 64 where the plug-in has it, else 32
  int blockSize = 512;
  std::optional<double> tailSeconds;
  std::optional<std::string> sampleFormat;
  std::optional<std::string> plotPath;
  Dither dither = Dither::automatic;
  std::optional<int> voicingRate;
  bool quiet = false;
  bool json = false;
};

struct ListCommand {
  double timeoutSeconds = 10.0;
  bool json = false;
};

int runRender(const RenderCommand& command);  // exit status
void runDemo(const DemoCommand& command);
void runInfo(const InfoCommand& command);
void runIr(const IrCommand& command);
void runList(const ListCommand& command);

}  // namespace solvane::cli
