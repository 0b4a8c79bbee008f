// Finding and opening a plug-in by path, bundle, URI or name: VST 2.4 and
// CLAP libraries are found by host/PluginLookup (probed there), LV2 bundles,
// URIs and names go through lilv, probed by host/Probe.
#include <cctype>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <vector>

#include "host/Effect.h"
#include "host/Names.h"
#include "host/PluginLookup.h"
#include "host/Probe.h"

namespace solvane::host {

namespace {

namespace fs = std::filesystem;

// A VST3 bundle whose name is `name`, along VST3_PATH and the usual folders.
std::string findVst3(const std::string& name) {
  std::vector<std::string> folders;
  if (const char* list = std::getenv("VST3_PATH"))
    for (std::string rest = list; !rest.empty();) {
      const auto colon = rest.find(':');
      folders.push_back(rest.substr(0, colon));
      rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    }
  if (const char* home = std::getenv("HOME"); home && *home) folders.push_back(std::string(home) + "/.vst3");
  folders.insert(folders.end(), {"/usr/local/lib/vst3", "/usr/lib/vst3"});
  const std::string key = nameKey(name);
  for (const auto& folder : folders) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().extension() == ".vst3" && !key.empty() && nameKey(it->path().stem().string()) == key)
        return it->path().string();
  }
  return "";
}

}  // namespace

std::unique_ptr<Effect> openEffect(const std::string& pathOrName, double probeSeconds) {
  auto lv2 = [&] {
    probeInChild(pathOrName, probeSeconds, [&] { openLv2(pathOrName); });
    return openLv2(pathOrName);
  };
  auto vst3 = [&](const std::string& path) {
    probeInChild(path, probeSeconds, [&] { openVst3(path); });
    return openVst3(path);
  };
  if (isLv2Reference(pathOrName)) return lv2();
  if (isVst3Path(pathOrName)) {
    std::error_code ec;
    if (!fs::exists(pathOrName, ec)) throw HostError(pathOrName + ": no such file");
    return vst3(pathOrName);
  }
  std::string library;
  try {
    library = locatePlugin(pathOrName, probeSeconds);
  } catch (const std::exception& e) {
    // A name that no VST 2.4 or CLAP plug-in has may be an LV2 plug-in's.
    if (pathOrName.find('/') == std::string::npos) {
      if (const std::string bundle = findVst3(pathOrName); !bundle.empty()) return vst3(bundle);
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
