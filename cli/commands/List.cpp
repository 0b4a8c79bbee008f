// `solvane list`: every plug-in in the plug-in folders, each loaded in a
// child process of its own; one that fails to load is reported and skipped.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/Error.h"
#include "cli/analysis/Table.h"
#include "cli/commands/Commands.h"
#include "host/PluginLookup.h"
#include "host/PluginScan.h"

namespace solvane::cli {

// Scans all libraries in one call and then walks the outcomes twice: first to report failures,
// then to list what loaded as JSON or as a table. The timeout from the command is handed to the
// scan.
void runList(const ListCommand& command) {
  std::vector<std::string> libraries;
  for (const auto& found : host::findPlugins()) libraries.push_back(found.library);
  const std::vector<host::ScanOutcome> outcomes = host::scanPlugins(libraries, command.timeoutSeconds);

  // Runs in both output modes, so with JSON a failed library is reported here and also appears
  // under "skipped".
  for (const auto& outcome : outcomes)
    if (!outcome.plugin) printError((outcome.library + ": skipped: " + outcome.failure).c_str());

  if (command.json) {
    nlohmann::ordered_json plugins = nlohmann::ordered_json::array(), skipped = nlohmann::ordered_json::array();
    for (const auto& outcome : outcomes) {
      // The optional plug-in decides where an outcome goes: its details when it loaded, otherwise
      // the library's path with the reason.
      if (const auto& p = outcome.plugin)
        plugins.push_back({{"name", p->name},
                           {"vendor", p->vendor},
                           {"format", p->format},
                           {"inputs", p->inputs},
                           {"outputs", p->outputs},
                           {"path", p->path}});
      else skipped.push_back({{"path", outcome.library}, {"reason", outcome.failure}});
    }
    printJson({{"plugins", plugins}, {"skipped", skipped}});
    return;
  }
  Table table({"name", "vendor", "format", "in/out", "path"});
  for (const auto& outcome : outcomes)
    if (const auto& p = outcome.plugin)
      table.add({p->name, p->vendor, p->format, std::to_string(p->inputs) + "/" + std::to_string(p->outputs), p->path});
  table.print(stdout);
  // Goes to standard error so that standard output carries nothing but the table.
  if (table.empty()) std::fprintf(stderr, "solvane: no plug-ins in the plug-in folders (solvane list --help)\n");
}

}  // namespace solvane::cli
