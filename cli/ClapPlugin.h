// Hosting a CLAP plug-in in the renderer: the library's first plug-in behind
// a VST 2.4 effect record, so the rest of the renderer drives it as it drives
// any VST 2.4 effect. Parameters appear 0..1 across each parameter's range and
// reach the plug-in as events with the next block; the plug-in's state is the
// record's chunk. 32-bit processing only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "vst/host/HostedPlugin.h"

namespace solvane::cli {

bool isClapPath(const std::string& path);

struct ClapIdentity {
  std::string id;       // "com.example.verb"
  std::string version;  // as the plug-in's descriptor gives it
};
// The identity of a plug-in that loadClapPlugin() made.
ClapIdentity clapIdentity(const vst::HostedPlugin& plugin);

// Loads the library, initialises its entry, calls `beforeCreate` and creates
// the plug-in. On failure returns null and sets `error` to one line.
std::unique_ptr<vst::HostedPlugin> loadClapPlugin(const std::string& path, std::string& error,
                                                  const std::function<void()>& beforeCreate);

}  // namespace solvane::cli
