#include "cli/PluginHost.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include "cli/ClapPlugin.h"
#include "cli/Error.h"
#include "cli/TempFile.h"
#include "plugin/PluginEntry.h"
#include "plugin/SavedState.h"
#include "plugin/SolvaneInfo.h"

namespace solvane::cli {
namespace {

// "Dry/Wet", "dry-wet" and "DRYWET" are one name.
std::string nameKey(const std::string& name) {
  // A name of punctuation alone gives an empty key, which resolveSettings() refuses to match.
  std::string key;
  for (unsigned char c : name)
    if (std::isalnum(c)) key += static_cast<char>(std::tolower(c));
  return key;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& n : names) text += (text.empty() ? "" : ", ") + n;
  return text;
}

std::vector<std::uint8_t> readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CliError(path, "cannot read the preset file");
  // The extra parentheses stop the line from being parsed as a function declaration.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The iterators stop alike at the end of the file and on a read error; only bad() tells them
  // apart.
  if (in.bad()) throw CliError(path, "cannot read the preset file");
  return bytes;
}

float parameterValue(const ParameterSetting& setting) {
  const std::string& text = setting.value;
  double value = 0;
  const char* end = text.data() + text.size();
  // from_chars() ignores the locale, so the decimal mark is always a point. It stops at the first
  // odd character, hence the check that "0.5x" was not read in part, and it accepts "inf" and
  // "nan", hence the one for finite values.
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || !std::isfinite(value))
    throw UsageError(setting.spelling + ": not a number");
  if (value < 0.0 || value > 1.0) throw UsageError(setting.spelling + ": out of range (0 to 1)");
  return static_cast<float>(value);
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

// The built-in Solvane starts from these noise seeds on every render, so a
// render repeats exactly, dither included. They are the seeds the plug-in
// draws after srand(1) from the GNU C library, so renders sound as they did
// when the program seeded rand() for it.
constexpr NoiseSeeds builtInSeeds{2490677913u, 3448036410u};

// The host's entry type takes only the callback, so this wrapper supplies the seeds.
vst::AEffect* VSTCALL builtInEntry(vst::audioMasterCallback host) { return pluginEntry(host, builtInSeeds); }

}  // namespace

std::string pluginLabel(const std::optional<std::string>& pluginPath) {
  return pluginPath ? *pluginPath : "built-in Solvane";
}

std::unique_ptr<vst::HostedPlugin> openPlugin(const std::optional<std::string>& pluginPath) {
  std::string error;
  if (!pluginPath) {
    auto plugin = vst::HostedPlugin::fromEntry(&builtInEntry, error);
    if (!plugin) throw CliError(pluginLabel(pluginPath), error);
    return plugin;
  }
  // What a plug-in does to the floating-point environment (rounding, traps,
  // flush to zero) stays inside its calls, from loading on.
  const vst::FloatingPointScope keep;
  // Effects commonly seed their noise from rand(); starting each instance from
  // the same seed makes every render repeatable, whatever ran before it.
  static std::mutex creation;
  std::lock_guard lock(creation);
  // A CLAP library's entry is initialised first: the seed is for the instance.
  auto plugin = isClapPath(*pluginPath) ? loadClapPlugin(*pluginPath, error, [] { std::srand(1); })
                                        : (std::srand(1), vst::HostedPlugin::load(*pluginPath, error));
  if (!plugin) throw CliError("", error);
  plugin->keepFloatingPointEnvironment(true);
  return plugin;
}

std::vector<std::string> parameterNames(const vst::HostedPlugin& plugin) {
  std::vector<std::string> names;
  // A negative count would turn into a huge size when cast, so it is raised to zero first.
  names.reserve(static_cast<std::size_t>(std::max(plugin.effect()->numParams, 0)));
  for (vst::VstInt32 i = 0; i < plugin.effect()->numParams; ++i) names.push_back(plugin.text(vst::effGetParamName, i));
  return names;
}

ResolvedSettings resolveSettings(const PluginSettings& settings, const vst::HostedPlugin& plugin) {
  const vst::AEffect& effect = *plugin.effect();
  ResolvedSettings resolved;
  if (settings.presetPath) {
    const std::string& path = *settings.presetPath;
    try {
      Preset preset = decodePreset(readWholeFile(path));
      requireSamePlugin(preset, effect.uniqueID);
      const bool takesChunks = (effect.flags & vst::effFlagsProgramChunks) != 0;
      if (preset.kind != PresetKind::programValues && !takesChunks)
        throw PresetError("holds a chunk, but the plug-in takes no chunks");
      // Solvane's own list reads as its state does: a later build's longer list
      // gives the values this build knows. Another plug-in's longer list is
      // refused, as its meaning is unknown.
      if (preset.kind == PresetKind::programValues && preset.count > effect.numParams) {
        if (effect.uniqueID != info::kUniqueId)
          throw PresetError("holds " + std::to_string(preset.count) + " parameters, the plug-in has " +
                            std::to_string(effect.numParams));
        preset.values.resize(static_cast<std::size_t>(effect.numParams));
      }
      // The values are held to the range the command line holds them to.
      const std::vector<float> values = presetValues(preset);
      for (std::size_t i = 0; i < values.size(); ++i) {
        const float value = values[i];
        if (value >= 0.0f && value <= 1.0f) continue;
        char text[32];
        std::snprintf(text, sizeof text, "%g", double(value));
        const std::string name = plugin.text(vst::effGetParamName, static_cast<vst::VstInt32>(i));
        throw PresetError("parameter " + std::to_string(i + 1) + (name.empty() ? "" : " (" + name + ")") + " is " +
                          text + ", out of range (0 to 1)");
      }
      resolved.preset = std::move(preset);
    } catch (const PresetError& e) {
      throw CliError(path, e.what());
    }
  }
  const std::vector<std::string> names = parameterNames(plugin);
  std::vector<const ParameterSetting*> setBy(names.size(), nullptr);
  for (const auto& setting : settings.parameters) {
    vst::VstInt32 index = -1;
    for (std::size_t i = 0; i < names.size() && index < 0; ++i)
      if (!nameKey(names[i]).empty() && nameKey(names[i]) == nameKey(setting.name))
        index = static_cast<vst::VstInt32>(i);
    if (index < 0)
      throw UsageError(setting.spelling + ": the plug-in has no parameter \"" + setting.name +
                       "\" (it has: " + joined(names) + ")");
    // A setting without a spelling is the command's own default; the user's wins.
    if (const ParameterSetting* earlier = setBy[index]; earlier && !earlier->spelling.empty())
      throw UsageError(earlier->spelling + " and " + setting.spelling + " both set " + names[index] + "; give one");
    setBy[index] = &setting;
    resolved.values.emplace_back(index, parameterValue(setting));
  }
  return resolved;
}

void applySettings(const ResolvedSettings& settings, const vst::HostedPlugin& plugin) {
  if (const auto& preset = settings.preset) {
    if (preset->kind == PresetKind::programValues) {
      for (std::size_t i = 0; i < preset->values.size(); ++i)
        plugin.setParameter(static_cast<vst::VstInt32>(i), preset->values[i]);
    } else {
      // The index tells the plug-in what the chunk holds: 1 for a single program, 0 for the whole
      // bank.
      const vst::VstInt32 isProgram = preset->kind == PresetKind::programChunk ? 1 : 0;
      // The plug-in reads the chunk through a non-const pointer; give it a copy.
      std::vector<std::uint8_t> chunk = preset->chunk;
      plugin.dispatch(vst::effSetChunk, isProgram, static_cast<vst::VstIntPtr>(chunk.size()), chunk.data());
    }
    if (preset->kind != PresetKind::bankChunk) {
      // The name is cut to the length the interface allows, and the local string gives the plug-in
      // a writable, null-terminated buffer.
      std::string name = preset->programName.substr(0, vst::kVstMaxProgNameLen);
      plugin.dispatch(vst::effSetProgramName, 0, 0, name.data());
    }
  }
  // Single values go last, so they override what the preset put in the same parameters.
  for (const auto& [index, value] : settings.values) plugin.setParameter(index, value);
}

void savePreset(const vst::HostedPlugin& plugin, const std::string& path) {
  const vst::AEffect& effect = *plugin.effect();
  Preset preset;
  preset.uniqueId = effect.uniqueID;
  preset.pluginVersion = effect.version;
  preset.count = effect.numParams;
  preset.programName = plugin.text(vst::effGetProgramName);
  if (effect.flags & vst::effFlagsProgramChunks) {
    preset.kind = PresetKind::programChunk;
    void* data = nullptr;
    // Index 1 asks for the current program only. The plug-in puts the address of its own memory in
    // data, so the bytes are copied out before it is called again.
    const vst::VstIntPtr size = plugin.dispatch(vst::effGetChunk, 1, 0, &data);
    // An empty chunk may come with a null pointer; only a negative size, or bytes without an
    // address, is a failure.
    if (size < 0 || (size > 0 && !data)) throw CliError(path, "the plug-in handed out no chunk");
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    preset.chunk.assign(bytes, bytes + size);
  } else {
    preset.kind = PresetKind::programValues;
    for (vst::VstInt32 i = 0; i < effect.numParams; ++i) preset.values.push_back(plugin.getParameter(i));
  }
  // Encoding is finished before the file is touched, so an error in it leaves an existing preset
  // as it was.
  const std::vector<std::uint8_t> bytes = encodePreset(preset);
  writeFileAtomically(path, bytes.data(), bytes.size());
}

void preparePlugin(const vst::HostedPlugin& plugin, int sampleRate, int blockSize, bool doublePrecision,
                   const std::string& label) {
  const vst::AEffect& effect = *plugin.effect();
  // All the checks come before the first dispatch, so a plug-in that is refused here has not been
  // opened by this function.
  if (effect.numOutputs < 1) throw CliError(label, "the plug-in has no audio outputs");
  if (doublePrecision && !(effect.flags & vst::effFlagsCanDoubleReplacing))
    throw CliError(label, "the plug-in has no 64-bit processing; use --precision 32");
  if (!doublePrecision && !(effect.flags & vst::effFlagsCanReplacing))
    throw CliError(label, "the plug-in has no 32-bit replacing processing");
  plugin.dispatch(vst::effOpen);
  // Rate, block size and precision are set while processing is off; ProcessingScope switches it on
  // afterwards.
  plugin.dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
  plugin.dispatch(vst::effSetBlockSize, 0, blockSize);
  plugin.dispatch(vst::effSetProcessPrecision, 0, doublePrecision ? 1 : 0);
}

ProcessingScope::ProcessingScope(const vst::HostedPlugin& plugin) : plugin_(plugin) {
  plugin_.dispatch(vst::effMainsChanged, 0, 1);
  plugin_.dispatch(vst::effStartProcess);
}

ProcessingScope::~ProcessingScope() {
  // Undoes the constructor in reverse order, also when an exception ends the render.
  plugin_.dispatch(vst::effStopProcess);
  plugin_.dispatch(vst::effMainsChanged, 0, 0);
}

}  // namespace solvane::cli
