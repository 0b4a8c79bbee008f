#include "cli/render/PluginHost.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "cli/Error.h"
#include "cli/audio/TempFile.h"
#include "host/Names.h"
#include "host/PluginFormats.h"
#include "plugin/SavedState.h"
#include "plugin/SolvaneInfo.h"

namespace solvane::cli {
namespace {

using host::nameKey;  // "Dry/Wet", "dry-wet" and "DRYWET" are one name

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& n : names) text += (text.empty() ? "" : ", ") + n;
  return text;
}

std::vector<std::uint8_t> readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CliError(path, "cannot read the preset file");
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw CliError(path, "cannot read the preset file");
  return bytes;
}

double parameterValue(const ParameterSetting& setting, const host::ParameterInfo& parameter) {
  const std::string& text = setting.value;
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || !std::isfinite(value))
    throw UsageError(setting.spelling + ": not a number");
  if (value < parameter.minValue || value > parameter.maxValue) {
    char range[64];
    std::snprintf(range, sizeof range, "(%g to %g)", parameter.minValue, parameter.maxValue);
    throw UsageError(setting.spelling + ": out of range " + range);
  }
  return value;
}

// The parameter values a preset holds where they can be read: a values
// preset's list, or Solvane's own state (its values as little-endian floats,
// in whichever of its formats it was saved); other chunks are the plug-in's
// own business.
std::vector<float> presetValues(const Preset& preset) {
  if (preset.kind == PresetKind::programValues) return preset.values;
  if (preset.kind != PresetKind::programChunk || preset.uniqueId != info::kUniqueId ||
      preset.chunk.size() < 4 * std::size_t(info::kFirstStateParams))
    return {};
  // The versioned block of the CLAP build: the plug-in clamps its values.
  if (std::memcmp(preset.chunk.data(), state::kMark, sizeof state::kMark) == 0) return {};
  // The values alone, the six of 1.0 or more.
  std::vector<float> values(std::min(preset.chunk.size() / 4, std::size_t(info::kNumParams)));
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::uint32_t bits = 0;
    for (std::size_t b = 4; b-- > 0;) bits = (bits << 8) | preset.chunk[4 * i + b];
    std::memcpy(&values[i], &bits, sizeof bits);
  }
  return values;
}

}  // namespace

std::string pluginLabel(const std::optional<std::string>& pluginPath) {
  return pluginPath ? *pluginPath : "built-in Solvane";
}

std::unique_ptr<host::Effect> openPlugin(const std::optional<std::string>& pluginPath) {
  // The built-in Solvane starts from the seeds a Solvane library draws after
  // srand(1), as every hosted instance is created, so a render repeats
  // exactly, dither included, and sounds as the libraries do.
  if (!pluginPath) return host::openBuiltIn(host::kSeedsAfterSrand1);
  return host::formatOfLibrary(*pluginPath).open(*pluginPath);
}

std::vector<std::string> parameterNames(const host::Effect& plugin) {
  std::vector<std::string> names;
  names.reserve(plugin.info().parameters.size());
  for (const auto& p : plugin.info().parameters) names.push_back(p.name);
  return names;
}

ResolvedSettings resolveSettings(const PluginSettings& settings, const host::Effect& plugin) {
  const host::EffectInfo& info = plugin.info();
  const auto numParams = static_cast<std::int32_t>(info.parameters.size());
  ResolvedSettings resolved;
  if (settings.presetPath) {
    const std::string& path = *settings.presetPath;
    try {
      Preset preset = decodePreset(readWholeFile(path));
      if (preset.kind == PresetKind::bankChunk && !info.takesBanks)
        throw PresetError(
            "is a bank, and the plug-in takes no banks (only VST 2.4 plug-ins whose programs are chunks do); give a "
            "program preset");
      requireSamePlugin(preset, info.presetId);
      if (preset.kind != PresetKind::programValues && !info.stateIsChunk)
        throw PresetError("holds a chunk, but the plug-in takes no chunks");
      // Solvane's own list reads as its state does: a later build's longer list
      // gives the values this build knows. Another plug-in's longer list is
      // refused, as its meaning is unknown.
      if (preset.kind == PresetKind::programValues && preset.count > numParams) {
        if (info.presetId != info::kUniqueId)
          throw PresetError("holds " + std::to_string(preset.count) + " parameters, the plug-in has " +
                            std::to_string(numParams));
        preset.values.resize(static_cast<std::size_t>(numParams));
      }
      // The values are held to the range the command line holds them to.
      const std::vector<float> values = presetValues(preset);
      for (std::size_t i = 0; i < values.size(); ++i) {
        const double value = values[i];
        const bool known = i < info.parameters.size();
        const double lowest = known ? info.parameters[i].minValue : 0.0;
        const double highest = known ? info.parameters[i].maxValue : 1.0;
        if (value >= lowest && value <= highest) continue;
        char text[96];
        std::snprintf(text, sizeof text, "%g, out of range (%g to %g)", value, lowest, highest);
        const std::string name = known ? info.parameters[i].name : "";
        throw PresetError("parameter " + std::to_string(i + 1) + (name.empty() ? "" : " (" + name + ")") + " is " +
                          text);
      }
      resolved.preset = std::move(preset);
    } catch (const PresetError& e) {
      throw CliError(path, e.what());
    }
  }
  const std::vector<std::string> names = parameterNames(plugin);
  std::vector<const ParameterSetting*> setBy(names.size(), nullptr);
  for (const auto& setting : settings.parameters) {
    std::optional<std::size_t> index;
    for (std::size_t i = 0; i < names.size() && !index; ++i)
      if (!nameKey(names[i]).empty() && nameKey(names[i]) == nameKey(setting.name)) index = i;
    if (!index)
      throw UsageError(setting.spelling + ": the plug-in has no parameter \"" + setting.name +
                       "\" (it has: " + joined(names) + ")");
    // A setting without a spelling is the command's own default; the user's wins.
    if (const ParameterSetting* earlier = setBy[*index]; earlier && !earlier->spelling.empty())
      throw UsageError(earlier->spelling + " and " + setting.spelling + " both set " + names[*index] + "; give one");
    setBy[*index] = &setting;
    double value = parameterValue(setting, info.parameters[*index]);
    // A VST 2.4 plug-in and the built-in Solvane keep floats: the value is the one they will hold.
    if (info.format == "VST2" || info.format == "built-in") value = static_cast<float>(value);
    resolved.values.emplace_back(*index, value);
  }
  return resolved;
}

void applySettings(const ResolvedSettings& settings, host::Effect& plugin) {
  try {
    if (const auto& preset = settings.preset) {
      if (preset->kind == PresetKind::programValues) {
        for (std::size_t i = 0; i < preset->values.size(); ++i) plugin.setParameter(i, preset->values[i]);
      } else if (preset->kind == PresetKind::bankChunk) {
        plugin.setBankState(preset->chunk);
      } else {
        plugin.setState(preset->chunk);
      }
      // A bank keeps its programs' names itself.
      if (preset->kind != PresetKind::bankChunk) plugin.setProgramName(preset->programName);
    }
    for (const auto& [index, value] : settings.values) plugin.setParameter(index, value);
  } catch (const host::HostError& e) {
    throw CliError("", e.what());
  }
}

void savePreset(host::Effect& plugin, const std::string& path) {
  const host::EffectInfo& info = plugin.info();
  Preset preset;
  preset.uniqueId = info.presetId;
  preset.pluginVersion = info.presetVersion;
  preset.count = static_cast<std::int32_t>(info.parameters.size());
  preset.programName = plugin.programName();
  if (info.stateIsChunk) {
    preset.kind = PresetKind::programChunk;
    preset.chunk = plugin.state();
  } else {
    preset.kind = PresetKind::programValues;
    for (std::size_t i = 0; i < info.parameters.size(); ++i)
      preset.values.push_back(static_cast<float>(plugin.parameter(i)));
  }
  const std::vector<std::uint8_t> bytes = encodePreset(preset);
  writeFileAtomically(path, bytes.data(), bytes.size());
}

void preparePlugin(host::Effect& plugin, int sampleRate, int blockSize, bool doublePrecision,
                   const std::string& label) {
  const host::EffectInfo& info = plugin.info();
  if (info.outputs() < 1) throw CliError(label, "the plug-in has no audio outputs");
  if (doublePrecision && !info.offers64)
    throw CliError(label, "the plug-in has no 64-bit processing; use --precision 32");
  if (!doublePrecision && !info.offers32) throw CliError(label, "the plug-in has no 32-bit replacing processing");
  try {
    plugin.prepare(sampleRate, blockSize, doublePrecision ? host::Precision::bits64 : host::Precision::bits32);
  } catch (const host::HostError& e) {
    throw CliError("", e.what());
  }
}

}  // namespace solvane::cli
