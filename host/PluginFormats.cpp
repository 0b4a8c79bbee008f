#include "host/PluginFormats.h"

#include <filesystem>

#include "host/Effect.h"

namespace solvane::host {
namespace {

// Both formats are described from what host::Effect reads of them.
bool describeEffect(std::unique_ptr<Effect> (*open)(const std::string&), const std::string& library,
                    PluginDescription& plugin, std::string& error) {
  try {
    const std::unique_ptr<Effect> effect = open(library);
    const EffectInfo& info = effect->info();
    plugin.name = info.name == library ? "" : info.name;
    if (plugin.name.empty()) plugin.name = std::filesystem::path(library).stem().string();
    plugin.vendor = info.vendor;
    plugin.format = info.format;
    plugin.inputs = info.inputs();
    plugin.outputs = info.outputs();
    plugin.path = library;
    return true;
  } catch (const HostError& e) {
    error = e.what();
    return false;
  }
}

bool describeVst2(const std::string& library, PluginDescription& plugin, std::string& error) {
  return describeEffect(openVst2, library, plugin, error);
}

bool describeClap(const std::string& library, PluginDescription& plugin, std::string& error) {
  return describeEffect(openClap, library, plugin, error);
}

}  // namespace

const std::vector<PluginFormat>& pluginFormats() {
  static const std::vector<PluginFormat> formats = {
      {"VST2",
       {"VST_PATH", "LXVST_PATH"},
       {"~/.vst", "~/.lxvst", "/usr/local/lib/vst", "/usr/local/lib/lxvst", "/usr/local/lib64/vst",
        "/usr/local/lib64/lxvst", "/usr/lib/vst", "/usr/lib/lxvst", "/usr/lib64/vst", "/usr/lib64/lxvst"},
       ".so",
       {".vst", ".lxvst"},
       {"-vst", "_vst", ".vst", "-lxvst"},
       describeVst2},
      {"CLAP", {"CLAP_PATH"}, {"~/.clap", "/usr/local/lib/clap", "/usr/lib/clap"}, ".clap", {}, {}, describeClap},
  };
  return formats;
}

const PluginFormat& formatOfLibrary(const std::string& path) {
  const std::string extension = std::filesystem::path(path).extension().string();
  for (const auto& format : pluginFormats())
    if (format.libraryExtension == extension) return format;
  return pluginFormats().front();
}

}  // namespace solvane::host
