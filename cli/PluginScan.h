// Loading plug-ins to learn what they are, each in a child process of its
// own, as hosts scan: a plug-in that crashes, hangs or exits while loading
// takes only its child with it and is reported instead of listed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/PluginFormats.h"

namespace solvane::cli {

struct ScanOutcome {
  std::string library;
  std::optional<PluginDescription> plugin;
  std::string failure;  // when there is no plugin: "crashed while loading (Segmentation fault)"
};

// One outcome per library, in the same order. Several children run at once;
// one still loading after `timeoutSeconds` is killed.
std::vector<ScanOutcome> scanPlugins(const std::vector<std::string>& libraries, double timeoutSeconds);

}  // namespace solvane::cli
