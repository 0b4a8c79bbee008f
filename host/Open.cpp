// Finding and opening a plug-in by path, bundle or name. The search and the
// child-process probe are the renderer's (cli/PluginLookup.h), shared until
// the renderer itself moves onto this library.
#include <exception>

#include "cli/PluginLookup.h"
#include "host/Effect.h"

namespace solvane::host {

std::unique_ptr<Effect> openEffect(const std::string& pathOrName, double probeSeconds) {
  std::string library;
  try {
    library = cli::locatePlugin(pathOrName, probeSeconds);
  } catch (const std::exception& e) {
    throw HostError(e.what());
  }
  const bool clap = library.size() > 5 && library.ends_with(".clap");
  return clap ? openClap(library) : openVst2(library);
}

}  // namespace solvane::host
