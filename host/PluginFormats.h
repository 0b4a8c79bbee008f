// The plug-in formats found by path or name, as a host finds them: the
// variables and folders searched, the library files and bundle folders that
// hold a plug-in, and how one is opened. A format is one row of
// pluginFormats().
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/Effect.h"

namespace solvane::host {

struct PluginDescription {
  std::string name;  // the plug-in's own name, or its file's stem if it gives none
  std::string vendor;
  std::string format;
  int inputs = 0;
  int outputs = 0;
  std::string path;  // the library, bundle or URI that opens it
};

struct PluginFormat {
  std::string name;                           // "VST2"
  std::vector<std::string> pathVariables;     // colon-separated folder lists, searched first
  std::vector<std::string> folders;           // then these; "~/" is the home folder
  std::string libraryExtension;               // ".so"; empty where a plug-in is always a bundle
  std::vector<std::string> bundleExtensions;  // folders that hold one plug-in's library
  std::vector<std::string> fileNameTags;      // "-vst" in "DragonflyHallReverb-vst.so"
  // What opens one of them in this process (a library, bundle or URI).
  std::unique_ptr<Effect> (*open)(const std::string& plugin);
  // The plug-ins a bundle folder holds, where that is not the one library
  // inside it: the bundle itself (VST3), or the URIs it describes (LV2).
  std::vector<std::string> (*bundlePlugins)(const std::string& folder) = nullptr;
};

const std::vector<PluginFormat>& pluginFormats();

// The format of a library, bundle or URI: LV2 for .lv2 folders and URIs,
// VST3 for .vst3 bundles, else the one whose library extension `plugin`
// has, and VST2 for any other file.
const PluginFormat& formatOfLibrary(const std::string& plugin);

// Opens the plug-in in this process and describes it; false with `error`
// set when it is not a plug-in of its format.
bool describePlugin(const std::string& plugin, PluginDescription& description, std::string& error);

}  // namespace solvane::host
