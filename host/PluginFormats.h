// The plug-in formats found by path or name, as a host finds them: the
// variables and folders searched, the library files and bundle folders that
// hold a plug-in, and how one is described once loaded. A format is one row
// of pluginFormats().
#pragma once

#include <string>
#include <vector>

namespace solvane::host {

struct PluginDescription {
  std::string name;  // the plug-in's own name, or its file's stem if it gives none
  std::string vendor;
  std::string format;
  int inputs = 0;
  int outputs = 0;
  std::string path;  // the library
};

struct PluginFormat {
  std::string name;                           // "VST2"
  std::vector<std::string> pathVariables;     // colon-separated folder lists, searched first
  std::vector<std::string> folders;           // then these; "~/" is the home folder
  std::string libraryExtension;               // ".so"
  std::vector<std::string> bundleExtensions;  // folders that hold one plug-in's library
  std::vector<std::string> fileNameTags;      // "-vst" in "DragonflyHallReverb-vst.so"
  // Loads the library in this process and describes it; false with `error`
  // set when it is not a plug-in of this format.
  bool (*describe)(const std::string& library, PluginDescription& plugin, std::string& error);
};

const std::vector<PluginFormat>& pluginFormats();

// The format whose library extension `path` has; VST2 for any other file.
const PluginFormat& formatOfLibrary(const std::string& path);

}  // namespace solvane::host
