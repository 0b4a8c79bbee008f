// `solvane info`: what the hosting library learns about the effect: its
// format and ids, its ports and precisions, latency and tail, and each
// parameter with its range, default and value.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/Error.h"
#include "cli/analysis/Table.h"
#include "cli/commands/Commands.h"
#include "host/Names.h"

namespace solvane::cli {
namespace {

using json = nlohmann::ordered_json;

// Ports of 2 and 1 channels give "2 + 1"; no ports at all give "0".
std::string listText(const std::vector<int>& ports) {
  std::string text;
  for (int channels : ports) text += (text.empty() ? "" : " + ") + std::to_string(channels);
  return text.empty() ? "0" : text;
}

std::string number(double value) {
  char text[32];
  // Nine significant digits, without trailing zeros, so 0.5 prints as "0.5". The longest result,
  // with sign and three-digit exponent, fits well within the 32 bytes.
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// What `info --json` prints; the text report is drawn from it.
json describePlugin(const InfoCommand& command, host::Effect& plugin) {
  const host::EffectInfo& info = plugin.info();
  // An empty tail means the effect reports none. It stays distinct from a tail of 0: null in the
  // JSON and "not reported" in the text.
  const std::optional<double> tail = plugin.tailSeconds();
  json precisions = json::array();
  if (info.offers32) precisions.push_back(32);
  if (info.offers64) precisions.push_back(64);
  // The ordered JSON type keeps keys as inserted, so the order here is the order printed.
  // "parameters" starts as an empty array so that an effect without any still prints a list.
  json about = {
      {"library", command.plugin.pluginPath ? json(*command.plugin.pluginPath) : json(nullptr)},
      {"name", info.name},
      {"vendor", info.vendor},
      {"format", info.format},
      {"version", info.version},
      {"id", info.id},
      {"uniqueId", host::fourCharacters(info.presetId)},
      {"uniqueIdNumber", std::uint32_t(info.presetId)},
      {"inputs", info.inputs()},
      {"outputs", info.outputs()},
      {"inputPorts", info.inputChannels},
      {"outputPorts", info.outputChannels},
      {"precisions", precisions},
      {"latency", plugin.latency()},
      {"tail", tail ? json(*tail) : json(nullptr)},
      {"parameters", json::array()},
  };
  for (std::size_t i = 0; i < info.parameters.size(); ++i) {
    const host::ParameterInfo& p = info.parameters[i];
    // The value is read once and also handed to valueText(), so "display" and "value" describe the
    // same setting. Both calls take the position in the list, not the parameter's id.
    const double value = plugin.parameter(i);
    about["parameters"].push_back({{"index", i},
                                   {"id", p.id},
                                   {"name", p.name},
                                   {"display", plugin.valueText(i, value)},
                                   {"value", value},
                                   {"min", p.minValue},
                                   {"max", p.maxValue},
                                   {"default", p.defaultValue},
                                   {"automatable", p.automatable}});
  }
  return about;
}

// The row naming the format's own id.
std::string idTitle(const std::string& format) {
  if (format == "CLAP") return "CLAP id";
  if (format == "VST3") return "class id";
  if (format == "LV2") return "URI";
  // With no title, runInfo leaves out the format's own id and shows the preset id as the unique
  // ID.
  return "";
}

}  // namespace

// Applies the requested settings before describing the effect, so the values shown are those in
// force after them, next to the effect's own defaults. Both output forms draw on the one
// description.
void runInfo(const InfoCommand& command) {
  auto plugin = openPlugin(command.plugin.pluginPath);
  applySettings(resolveSettings(command.plugin, *plugin), *plugin);
  json about;
  try {
    about = describePlugin(command, *plugin);
  } catch (const host::HostError& e) {
    // Commands report failure as CliError, so a host error raised while the effect is queried is
    // converted here.
    throw CliError("", e.what());
  }
  // Returns before any table is built, so that no report text follows the JSON.
  if (command.json) {
    printJson(about);
    return;
  }

  const host::EffectInfo& info = plugin->info();
  char id[16];
  // Eight padded hex digits, the prefix and the terminator take 11 of the 16 bytes.
  std::snprintf(id, sizeof id, "0x%08x", unsigned(info.presetId));
  const std::string presetId = "'" + about["uniqueId"].get<std::string>() + "' (" + id + ")";
  Table facts;
  if (command.plugin.pluginPath) facts.add({"library", *command.plugin.pluginPath});
  facts.add({"name", info.name});
  facts.add({"vendor", info.vendor});
  facts.add({"format", info.format});
  facts.add({"version", info.version});
  if (const std::string title = idTitle(info.format); title.empty()) {
    facts.add({"unique ID", presetId});
  } else {
    facts.add({title, info.id});
    facts.add({"preset ID", presetId});
  }
  facts.add({"audio ports", listText(info.inputChannels) + " in, " + listText(info.outputChannels) + " out"});
  // Both precisions give "32 and 64-bit", a single one "32-bit" or "64-bit".
  std::string precision = info.offers32 ? "32" : "";
  if (info.offers64) precision += precision.empty() ? "64" : " and 64";
  facts.add({"processing", precision + "-bit"});
  // The null check must come before get<double>(), which throws on a JSON null.
  const auto tail = about["tail"];
  facts.add({"latency", std::to_string(about["latency"].get<int>()) + " samples, tail " +
                            (tail.is_null() ? std::string("not reported") : number(tail.get<double>()) + " s")});
  facts.add({"parameters", std::to_string(info.parameters.size())});
  facts.print(stdout);

  Table parameters;
  // Rows come from the JSON rather than from the effect again, so the two reports cannot disagree
  // on a value.
  for (const auto& p : about["parameters"]) {
    // A parameter from 0 to 1 with default 0.5 reads "[0 to 1, default 0.5]"; only one that cannot
    // be automated gets the extra note.
    const std::string range = "[" + number(p["min"].get<double>()) + " to " + number(p["max"].get<double>()) +
                              ", default " + number(p["default"].get<double>()) +
                              (p["automatable"].get<bool>() ? "" : ", not automatable") + "]";
    parameters.add({"  " + std::to_string(int(p["index"])), p["name"], p["display"],
                    "(" + number(p["value"].get<double>()) + ")", range});
  }
  parameters.print(stdout, {true});
}

}  // namespace solvane::cli
