/*
 * Turns what a user typed into a library, bundle or URI that has been probed. Paths and URIs go
 * straight to the probe; a bare name is compared with what findPlugins() gathers from
 * searchFolders(), first by file name and only then by the name the plug-ins report, which means
 * scanning them all. The order of the search folders carries through: earlier folders come first
 * in the list, and the first match is taken. Failures are thrown as HostError with the text or
 * file in front.
 */
#include "host/PluginLookup.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "host/Effect.h"
#include "host/Names.h"
#include "host/PluginScan.h"

namespace solvane::host {
namespace {

namespace fs = std::filesystem;

constexpr int kFolderDepth = 4;  // subfolders searched below a plug-in folder

HostError fileError(const std::string& file, const std::string& cause) { return HostError(file + ": " + cause); }

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string homeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* user = getpwuid(getuid()); user && user->pw_dir) return user->pw_dir;
  return "";
}

// Compares without regard to case, so "Echo.SO" ends with ".so". The length is tested first, as
// substr() would otherwise start from a wrapped, huge position and throw.
bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && lowerCase(text.substr(text.size() - end.size())) == lowerCase(end);
}

const PluginFormat* bundleFormat(const fs::path& folder) {
  for (const auto& format : pluginFormats())
    for (const auto& extension : format.bundleExtensions)
      if (endsWith(folder.filename().string(), extension)) return &format;
  return nullptr;
}

// A folder given by path, absolute, without a trailing slash.
fs::path givenFolder(const std::string& text) {
  fs::path folder = fs::absolute(text).lexically_normal();
  if (folder.filename().empty()) folder = folder.parent_path();
  return folder;
}

// A folder given by path is searched for its library only where its name
// says it is a plug-in bundle.
bool isBundleFolder(const std::string& text) {
  // ".clap" is accepted here though no row of pluginFormats() lists it as a bundle extension.
  // bundleFormat() therefore gives null for such a folder, and locatePlugin() goes on to look for
  // the one library inside it.
  const std::string name = givenFolder(text).filename().string();
  for (const char* extension : {".vst", ".lxvst", ".vst3", ".lv2", ".clap"})
    if (endsWith(name, extension)) return true;
  return false;
}

bool isLibrary(const fs::path& file) {
  for (const auto& format : pluginFormats())
    if (!format.libraryExtension.empty() && endsWith(file.filename().string(), format.libraryExtension)) return true;
  return false;
}

// The one library a bundle folder holds; with several, the one named as the
// bundle is, then the one built for this processor.
std::string bundleLibrary(const fs::path& folder) {
  std::vector<fs::path> libraries;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    if (it.depth() > kFolderDepth) it.disable_recursion_pending();
    if (it->is_regular_file(ec) && isLibrary(it->path())) libraries.push_back(it->path());
  }
  std::sort(libraries.begin(), libraries.end());
  auto narrow = [&libraries](auto keep) {
    std::vector<fs::path> kept;
    std::copy_if(libraries.begin(), libraries.end(), std::back_inserter(kept), keep);
    // A filter that would leave nothing is dropped, so narrowing cannot turn several libraries
    // into none. In "Echo.vst" with "Echo.so" and "helper.so" the name filter keeps the first; if
    // neither bore the bundle's name, both would stay for the next filter.
    if (!kept.empty()) libraries = kept;
  };
  if (libraries.size() > 1)
    narrow([&](const fs::path& p) { return nameKey(p.stem().string()) == nameKey(folder.stem().string()); });
#if defined(__x86_64__)
  if (libraries.size() > 1) narrow([](const fs::path& p) { return p.string().find("x86_64") != std::string::npos; });
#elif defined(__aarch64__)
  if (libraries.size() > 1) narrow([](const fs::path& p) { return p.string().find("aarch64") != std::string::npos; });
#endif
  if (libraries.empty()) throw fileError(folder.string(), "is a folder that holds no plug-in library");
  if (libraries.size() > 1) {
    std::string names;
    for (const auto& l : libraries) names += (names.empty() ? "" : ", ") + fs::relative(l, folder).string();
    throw fileError(folder.string(), "holds several plug-in libraries (" + names + "); name one of them");
  }
  return libraries.front().string();
}

// What a bundle folder opens as: the bundle itself, its plug-ins' URIs, or
// the one library inside it.
std::vector<std::string> bundleContents(const fs::path& folder) {
  if (const PluginFormat* format = bundleFormat(folder); format && format->bundlePlugins)
    return format->bundlePlugins(folder.string());
  return {bundleLibrary(folder)};
}

bool fileNameMatches(const FoundPlugin& found, const std::string& key) {
  const fs::path entry(found.entry);
  const std::string stem = entry.stem().string();
  // `key` is already reduced to lower-case letters and digits. For the entry "Echo-vst.so" the
  // keys "echovstso" and "echovst" match here, and "echo" matches below once the tag "-vst" is cut
  // off. The entry is the bundle where there is one, so a bundle is matched by its own name.
  if (key == nameKey(entry.filename().string()) || key == nameKey(stem)) return true;
  for (const auto& format : pluginFormats())
    for (const auto& tag : format.fileNameTags)
      if (endsWith(stem, tag) && key == nameKey(stem.substr(0, stem.size() - tag.size()))) return true;
  return false;
}

std::string probe(const std::string& library, double timeoutSeconds) {
  const ScanOutcome outcome = scanPlugins({library}, timeoutSeconds).front();
  if (!outcome.plugin) throw fileError(library, outcome.failure);
  return library;
}

std::string notFound() {
  std::string searched;
  std::error_code ec;
  for (const auto& folder : searchFolders())
    if (fs::is_directory(folder.path, ec)) searched += (searched.empty() ? "" : ", ") + folder.path;
  if (searched.empty()) return "no such file, and none of the plug-in folders exists";
  return "no such file, nor a plug-in of that name in " + searched + " (solvane list shows what is there)";
}

}  // namespace

std::string searchOrderText() {
  std::string text;
  for (const auto& format : pluginFormats()) {
    for (const auto& variable : format.pathVariables) text += (text.empty() ? "$" : ", $") + variable;
    for (const auto& folder : format.folders) text += ", " + folder;
  }
  return text;
}

std::vector<SearchFolder> searchFolders() {
  std::vector<SearchFolder> folders;
  std::set<std::string> seen;
  const std::string home = homeFolder();
  auto add = [&](std::string path, const PluginFormat& format) {
    if (path.empty()) return;
    if (path.compare(0, 2, "~/") == 0) {
      if (home.empty()) return;
      // substr(1) drops the tilde and keeps the slash: with the home folder "/home/me", "~/.vst"
      // becomes "/home/me/.vst". Without a known home folder such an entry is left out.
      path = home + path.substr(1);
    }
    fs::path folder = fs::path(path).lexically_normal();
    // A trailing slash leaves the last path element empty. Cutting it off makes "/opt/vst/" and
    // "/opt/vst" the same string, so the set below sees one folder.
    if (folder.has_parent_path() && folder.filename().empty()) folder = folder.parent_path();
    if (seen.insert(folder.string()).second) folders.push_back({folder.string(), &format});
  };
  for (const auto& format : pluginFormats()) {
    for (const auto& variable : format.pathVariables) {
      const char* value = std::getenv(variable.c_str());
      // Takes one entry off the front per turn. An empty entry, as in "/a::/b", reaches add() as
      // an empty path and is dropped there.
      for (std::string list = value ? value : ""; !list.empty();) {
        const auto colon = list.find(':');
        add(list.substr(0, colon), format);
        list = colon == std::string::npos ? "" : list.substr(colon + 1);
      }
    }
    for (const auto& folder : format.folders) add(folder, format);
  }
  return folders;
}

std::vector<FoundPlugin> findPlugins() {
  std::vector<FoundPlugin> found;
  std::set<std::string> libraries;
  auto add = [&](const fs::path& entry, const std::string& library) {
    std::error_code ec;
    // Links are resolved for the comparison, so a library reached by two ways is listed once,
    // under the entry met first. If that fails, the path as given is compared instead.
    const fs::path canonical = fs::weakly_canonical(library, ec);
    if (libraries.insert(ec ? library : canonical.string()).second) found.push_back({entry.string(), library});
  };
  for (const auto& folder : searchFolders()) {
    std::error_code ec;
    if (!fs::is_directory(folder.path, ec)) continue;
    std::vector<fs::path> entries;
    for (fs::recursive_directory_iterator it(folder.path, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
      // depth() is 0 for what lies directly in the folder. At 4 the walk goes no deeper, so a file
      // inside four nested subfolders is found and one inside five is not.
      if (it.depth() >= kFolderDepth) it.disable_recursion_pending();
      if (it->is_directory(ec) && bundleFormat(it->path())) {
        // The bundle is one entry, and bundleContents() decides what it opens as; walking on
        // inside would list its libraries a second time as separate files.
        it.disable_recursion_pending();
        entries.push_back(it->path());
      } else if (it->is_regular_file(ec) && !folder.format->libraryExtension.empty() &&
                 endsWith(it->path().filename().string(), folder.format->libraryExtension)) {
        entries.push_back(it->path());
      }
    }
    // The order in which a directory is walked is unspecified; sorting makes the first match for a
    // name the same from run to run.
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
      if (!fs::is_directory(entry, ec)) {
        add(entry, entry.string());
        continue;
      }
      try {
        for (const auto& plugin : bundleContents(entry)) add(entry, plugin);
      } catch (const HostError&) {
        // A bundle without one clear library is no plug-in a name can reach.
      }
    }
  }
  return found;
}

std::string locatePlugin(const std::string& text, double timeoutSeconds) {
  std::error_code ec;
  if (fs::is_directory(text, ec)) {
    if (!isBundleFolder(text))
      throw fileError(text, "is a folder, not a plug-in bundle (.vst, .lxvst, .vst3, .lv2 or .clap); name the library");
    // A VST3 or LV2 bundle opens as itself (an LV2 bundle of several plug-ins
    // as its first; their URIs name the others).
    if (const PluginFormat* format = bundleFormat(givenFolder(text)); format && format->bundlePlugins)
      return probe(givenFolder(text).string(), timeoutSeconds);
    return probe(fs::absolute(bundleLibrary(text)).string(), timeoutSeconds);
  }
  // A file given is that file, not a name for the loader to search its path for.
  if (fs::exists(text, ec)) return probe(fs::absolute(text).lexically_normal().string(), timeoutSeconds);
  // Has to come before the test for a slash, which a URI may well contain.
  if (isLv2Reference(text)) return probe(text, timeoutSeconds);
  if (text.find('/') != std::string::npos) throw fileError(text, "no such file");

  const std::string key = nameKey(text);
  // Text without letters or digits has an empty key, which would equal the key of any name that
  // has none either.
  if (key.empty()) throw fileError(text, notFound());
  const std::vector<FoundPlugin> found = findPlugins();
  // File names are tried first because this costs no more than one probe, whereas the scan below
  // has to open what was found to learn its name.
  for (const auto& plugin : found)
    if (fileNameMatches(plugin, key)) return probe(plugin.library, timeoutSeconds);

  std::vector<std::string> libraries;
  libraries.reserve(found.size());
  for (const auto& plugin : found) libraries.push_back(plugin.library);
  // The library is returned without a call to probe(), as this scan has just opened it. Plug-ins
  // that failed to open have no description and are passed over.
  for (const auto& outcome : scanPlugins(libraries, timeoutSeconds))
    if (outcome.plugin && nameKey(outcome.plugin->name) == key) return outcome.library;
  throw fileError(text, notFound());
}

}  // namespace solvane::host
