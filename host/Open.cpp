// Opening a plug-in by path, bundle, URI or name: found (and probed in a
// child process) by host/PluginLookup, then opened here by its format.
#include "host/Effect.h"
#include "host/PluginLookup.h"

namespace solvane::host {

std::unique_ptr<Effect> openEffect(const std::string& pathOrName, double probeSeconds) {
  const std::string plugin = locatePlugin(pathOrName, probeSeconds);
  return formatOfLibrary(plugin).open(plugin);
}

}  // namespace solvane::host
