// Finding a plug-in as hosts do: `--plugin` takes a library, a bundle folder,
// an LV2 URI, or a name looked up in each format's folders (the variables such as
// VST_PATH first, then the usual folders), by file name or by the plug-in's
// own name, in any case.
#pragma once

#include <string>
#include <vector>

#include "host/PluginFormats.h"

namespace solvane::host {

// Seconds a plug-in may take to load before it counts as hung.
inline constexpr double kLoadTimeoutSeconds = 30.0;

struct SearchFolder {
  std::string path;
  const PluginFormat* format;
};

// The search order as the user writes it: "$VST_PATH, $LXVST_PATH, ~/.vst, ...".
std::string searchOrderText();

// In search order, each folder once, whether it exists or not.
std::vector<SearchFolder> searchFolders();

struct FoundPlugin {
  std::string entry;    // the file or bundle folder in a search folder
  std::string library;  // what opens it: the library, the VST3 bundle or the LV2 URI
};

// Every library and bundle in the existing search folders and their
// subfolders, in search order, each library once.
std::vector<FoundPlugin> findPlugins();

// What opens the plug-in that `text` names (a library, a VST3 or LV2 bundle,
// an LV2 URI): an existing file, the library inside a VST 2.4 or CLAP bundle
// folder, a bundle, a URI, or a plug-in found by name. It has been loaded once in a
// child process, so one that crashes or hangs while loading is refused here
// (HostError naming it) instead of taking the caller down.
std::string locatePlugin(const std::string& text, double timeoutSeconds = kLoadTimeoutSeconds);

}  // namespace solvane::host
