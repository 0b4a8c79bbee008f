/*
 * Describes plug-ins through child processes and gathers the results. In each child,
 * describedInChild asks the format for a description and packs it, or the error, into one JSON
 * string. That string is all that comes back, so conclude in the parent rebuilds the description
 * from it and fills in the path itself. A child without an answer leaves its failure text instead.
 */
#include "host/PluginScan.h"

#include <nlohmann/json.hpp>

#include "host/Probe.h"

namespace solvane::host {
namespace {

using nlohmann::json;

// "/a/b.so: no entry" for library "/a/b.so" becomes "no entry"; text without that prefix stays
// whole.
std::string withoutPathPrefix(const std::string& error, const std::string& library) {
  const std::string prefix = library + ": ";
  return error.compare(0, prefix.size(), prefix) == 0 ? error.substr(prefix.size()) : error;
}

// In the child: the description as JSON, or what the format said instead.
std::string describedInChild(const std::string& library) {
  PluginDescription plugin;
  std::string error;
  json message;
  if (describePlugin(library, plugin, error))
    message = {{"name", plugin.name},
               {"vendor", plugin.vendor},
               {"format", plugin.format},
               {"inputs", plugin.inputs},
               {"outputs", plugin.outputs}};
  else message = {{"error", error}};
  // A name that is not valid UTF-8 would make dump throw; replace puts a substitute character
  // there.
  return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

void conclude(ScanOutcome& outcome, const ChildOutcome& child) {
  if (!child.answer) {
    outcome.failure = child.threw ? withoutPathPrefix(child.failure, outcome.library) : child.failure;
    return;
  }
  // With exceptions off, bad or empty text parses to a discarded value, which is_object() then
  // refuses.
  const json answer = json::parse(*child.answer, nullptr, false);
  if (!answer.is_object()) {
    outcome.failure = "ended while loading without an answer (exit status 0)";
    return;
  }
  if (answer.contains("error")) {
    outcome.failure = withoutPathPrefix(answer.value("error", ""), outcome.library);
    return;
  }
  PluginDescription plugin;
  plugin.name = answer.value("name", "");
  plugin.vendor = answer.value("vendor", "");
  plugin.format = answer.value("format", "");
  plugin.inputs = answer.value("inputs", 0);
  plugin.outputs = answer.value("outputs", 0);
  plugin.path = outcome.library;
  outcome.plugin = plugin;
}

}  // namespace

std::vector<ScanOutcome> scanPlugins(const std::vector<std::string>& libraries, double timeoutSeconds) {
  const std::vector<ChildOutcome> children =
      runInChildren(libraries.size(), timeoutSeconds, [&](std::size_t i) { return describedInChild(libraries[i]); });
  std::vector<ScanOutcome> outcomes(libraries.size());
  for (std::size_t i = 0; i < libraries.size(); ++i) {
    outcomes[i].library = libraries[i];
    conclude(outcomes[i], children[i]);
  }
  return outcomes;
}

}  // namespace solvane::host
