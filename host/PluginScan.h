// Loading plug-ins to learn what they are, each in a child process of its
// own (host/Probe.h): one that crashes, hangs or exits while loading is
// reported instead of listed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/PluginFormats.h"

namespace solvane::host {

struct ScanOutcome {
  std::string library;
  std::optional<PluginDescription> plugin;
  std::string failure;  // when there is no plugin: "crashed while loading (Segmentation fault)"
};

// One outcome per library, in the same order. Several children run at once;
// one still loading after `timeoutSeconds` is killed.
std::vector<ScanOutcome> scanPlugins(const std::vector<std::string>& libraries, double timeoutSeconds);

}  // namespace solvane::host
