/*
 * Holds the table of plug-in formats and the functions that load a library and describe what is in
 * it. Each row pairs the search places and file name rules of a format with its describe function.
 * The two describe functions differ only in their loader and share describeHosted() for the rest.
 */
#include "cli/PluginFormats.h"

#include <filesystem>

#include "cli/ClapPlugin.h"
#include "vst/host/HostedPlugin.h"

namespace solvane::cli {
namespace {

// Both formats are hosted behind a VST 2.4 record, so they are described alike.
bool describeHosted(std::unique_ptr<vst::HostedPlugin> hosted, const std::string& library, const char* format,
                    PluginDescription& plugin) {
  // A null pointer is the loader's failure and leaves the description untouched. Otherwise the
  // plug-in is owned by this call and is released on return.
  if (!hosted) return false;
  hosted->dispatch(vst::effOpen);
  plugin.name = hosted->text(vst::effGetEffectName);
  if (plugin.name.empty()) plugin.name = hosted->text(vst::effGetProductString);
  if (plugin.name.empty()) plugin.name = std::filesystem::path(library).stem().string();
  plugin.vendor = hosted->text(vst::effGetVendorString);
  plugin.format = format;
  plugin.inputs = hosted->effect()->numInputs;
  plugin.outputs = hosted->effect()->numOutputs;
  plugin.path = library;
  return true;
}

bool describeVst2(const std::string& library, PluginDescription& plugin, std::string& error) {
  return describeHosted(vst::HostedPlugin::load(library, error), library, "VST2", plugin);
}

bool describeClap(const std::string& library, PluginDescription& plugin, std::string& error) {
  // The callback is where openPlugin() seeds rand(); a description renders nothing, so it is empty
  // here.
  return describeHosted(loadClapPlugin(library, error, [] {}), library, "CLAP", plugin);
}

}  // namespace

const std::vector<PluginFormat>& pluginFormats() {
  // Built on the first call and kept until exit, so references to its rows stay valid.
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
  // The fallback is whichever row comes first, so VST2 has to stay at the top of the table.
  return pluginFormats().front();
}

}  // namespace solvane::cli
