/*
 * Keeps the table of plug-in formats and picks the row that opens a given library, bundle or URI.
 * The table is built once and lives as long as the program, so pointers and references to its rows
 * stay valid. Its order has a meaning: the first row, VST2, is what a file falls back to when no
 * other test fits. describePlugin() uses the chosen row to open a plug-in just long enough to copy
 * its description.
 */
#include "host/PluginFormats.h"

#include <filesystem>

namespace solvane::host {

const std::vector<PluginFormat>& pluginFormats() {
  static const std::vector<PluginFormat> kFormats = {
      {"VST2",
       {"VST_PATH", "LXVST_PATH"},
       {"~/.vst", "~/.lxvst", "/usr/local/lib/vst", "/usr/local/lib/lxvst", "/usr/local/lib64/vst",
        "/usr/local/lib64/lxvst", "/usr/lib/vst", "/usr/lib/lxvst", "/usr/lib64/vst", "/usr/lib64/lxvst"},
       ".so",
       {".vst", ".lxvst"},
       {"-vst", "_vst", ".vst", "-lxvst"},
       openVst2},
      {"CLAP", {"CLAP_PATH"}, {"~/.clap", "/usr/local/lib/clap", "/usr/lib/clap"}, ".clap", {}, {}, openClap},
      {"VST3",
       {"VST3_PATH"},
       {"~/.vst3", "/usr/local/lib/vst3", "/usr/local/lib64/vst3", "/usr/lib/vst3", "/usr/lib64/vst3"},
       "",
       {".vst3"},
       {},
       openVst3,
       [](const std::string& folder) { return std::vector<std::string>{folder}; }},
      // lilv looks for URIs along LV2_PATH or these same folders.
      {"LV2", {"LV2_PATH"}, {"~/.lv2", "/usr/local/lib/lv2", "/usr/lib/lv2"}, "", {".lv2"}, {}, openLv2, lv2Plugins},
  };
  return kFormats;
}

const PluginFormat& formatOfLibrary(const std::string& plugin) {
  const auto& formats = pluginFormats();
  auto named = [&formats](const char* name) -> const PluginFormat& {
    for (const auto& format : formats)
      if (format.name == name) return format;
    return formats.front();
  };
  // LV2 and VST3 are settled before the extension is looked at, as their rows have an empty
  // libraryExtension and could not be found by the loop below.
  if (isLv2Reference(plugin)) return named("LV2");
  if (isVst3Path(plugin)) return named("VST3");
  const std::string extension = std::filesystem::path(plugin).extension().string();
  for (const auto& format : formats)
    if (!format.libraryExtension.empty() && format.libraryExtension == extension) return format;
  return formats.front();
}

bool describePlugin(const std::string& plugin, PluginDescription& description, std::string& error) {
  try {
    const std::unique_ptr<Effect> effect = formatOfLibrary(plugin).open(plugin);
    const EffectInfo& info = effect->info();
    // A name equal to the path given counts as none, and the file's stem takes its place:
    // "/opt/Echo.so" becomes "Echo".
    description.name = info.name == plugin ? "" : info.name;
    if (description.name.empty()) description.name = std::filesystem::path(plugin).stem().string();
    description.vendor = info.vendor;
    description.format = info.format;
    description.inputs = info.inputs();
    description.outputs = info.outputs();
    description.path = plugin;
    return true;
  } catch (const HostError& e) {
    error = e.what();
    return false;
  }
}

}  // namespace solvane::host
