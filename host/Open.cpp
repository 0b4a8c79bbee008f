// Finding and opening a plug-in by path, bundle, URI or name. For VST 2.4 and
// CLAP the search and the child-process probe are the renderer's
// (cli/PluginLookup.h), shared until the renderer itself moves onto this
// library; LV2 bundles, URIs and names go through lilv, probed by host/Probe.
#include <exception>

#include "cli/PluginLookup.h"
#include "host/Effect.h"
#include "host/Probe.h"

namespace solvane::host {

std::unique_ptr<Effect> openEffect(const std::string& pathOrName, double probeSeconds) {
  auto lv2 = [&] {
    probeInChild(pathOrName, probeSeconds, [&] { openLv2(pathOrName); });
    return openLv2(pathOrName);
  };
  if (isLv2Reference(pathOrName)) return lv2();
  std::string library;
  try {
    library = cli::locatePlugin(pathOrName, probeSeconds);
  } catch (const std::exception& e) {
    // A name that no VST 2.4 or CLAP plug-in has may be an LV2 plug-in's.
    if (pathOrName.find('/') == std::string::npos) {
      try {
        return lv2();
      } catch (const HostError& lv2Error) {
        if (std::string(lv2Error.what()).find("no LV2 plug-in of that") == std::string::npos) throw;
      }
    }
    throw HostError(e.what());
  }
  const bool clap = library.size() > 5 && library.ends_with(".clap");
  return clap ? openClap(library) : openVst2(library);
}

}  // namespace solvane::host
