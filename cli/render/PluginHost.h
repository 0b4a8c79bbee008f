// Opening effect instances (the built-in Solvane, or any VST 2.4, CLAP, VST3
// or LV2 plug-in through the hosting library) and setting them up as a host
// does: rate and block size, a preset file, parameter values by name.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/render/Preset.h"
#include "host/Effect.h"

namespace solvane::cli {

// A parameter as given on the command line: the name as the plug-in reports
// it (compared case-insensitively, punctuation ignored), the value text, and
// the option as the user wrote it ("--regen 0.8", "--param Dry/Wet=0.4"; empty
// for a command's own default, which any option overrides).
struct ParameterSetting {
  std::string name;
  std::string value;
  std::string spelling;
};

struct PluginSettings {
  std::optional<std::string> pluginPath;  // empty: the built-in Solvane
  std::optional<std::string> presetPath;
  std::vector<ParameterSetting> parameters;  // applied after the preset
};

// The settings checked against one instance, ready for every further one.
struct ResolvedSettings {
  std::optional<Preset> preset;
  std::vector<std::pair<std::size_t, double>> values;
};

std::string pluginLabel(const std::optional<std::string>& pluginPath);

// A new instance of what host::locatePlugin found (it was probed there);
// throws naming the plug-in.
std::unique_ptr<host::Effect> openPlugin(const std::optional<std::string>& pluginPath);

// Reads the preset and looks up every parameter. Errors about the preset name
// the preset file (CliError); a parameter that is unknown, out of range or set
// twice is a UsageError naming the option.
ResolvedSettings resolveSettings(const PluginSettings& settings, const host::Effect& plugin);
void applySettings(const ResolvedSettings& settings, host::Effect& plugin);

// The instance's settings as a preset file, written whole or not at all.
void savePreset(host::Effect& plugin, const std::string& path);

// Sample rate, block size and precision; throws CliError naming `label` if
// the plug-in cannot process that way.
void preparePlugin(host::Effect& plugin, int sampleRate, int blockSize, bool doublePrecision, const std::string& label);

std::vector<std::string> parameterNames(const host::Effect& plugin);

}  // namespace solvane::cli
