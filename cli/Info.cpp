// `solvane info`: what a host learns about the effect through its record and
// dispatcher.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/ClapPlugin.h"
#include "cli/Commands.h"
#include "cli/Table.h"

namespace solvane::cli {
namespace {

using json = nlohmann::ordered_json;

const char* categoryName(vst::VstIntPtr category) {
  static const char* const names[] = {"unknown",     "effect",          "instrument",  "analysis",
                                      "mastering",   "spatialiser",     "room effect", "surround effect",
                                      "restoration", "offline process", "shell",       "generator"};
  return category >= 0 && category < vst::VstIntPtr(std::size(names)) ? names[category] : "unknown";
}

// Bits are tested one by one and named in the order of the table, not of their values. A bit
// missing from the table is passed over silently, so a new flag needs an entry here to appear in
// either report.
std::vector<std::string> flagNames(vst::VstInt32 flags) {
  static const std::pair<vst::VstInt32, const char*> known[] = {
      {vst::effFlagsHasEditor, "editor"},
      {vst::effFlagsCanReplacing, "replacing"},
      {vst::effFlagsCanDoubleReplacing, "double replacing"},
      {vst::effFlagsProgramChunks, "program chunks"},
      {vst::effFlagsIsSynth, "instrument"},
      {vst::effFlagsNoSoundInStop, "no sound in stop"},
  };
  std::vector<std::string> names;
  for (const auto& [flag, name] : known)
    if (flags & flag) names.push_back(name);
  return names;
}

std::vector<std::string> capabilities(const vst::HostedPlugin& plugin) {
  static const char* const asked[] = {"plugAsChannelInsert",
                                      "plugAsSend",
                                      "mixDryWet",
                                      "bypass",
                                      "offline",
                                      "noRealTime",
                                      "receiveVstEvents",
                                      "receiveVstMidiEvent",
                                      "receiveVstTimeInfo",
                                      "sendVstEvents",
                                      "sendVstMidiEvent",
                                      "midiProgramNames",
                                      "1in1out",
                                      "1in2out",
                                      "2in1out",
                                      "2in2out",
                                      "x2in2out",
                                      "2in4out",
                                      "4in4out"};
  std::vector<std::string> answered;
  for (const char* capability : asked) {
    // The dispatcher takes a writable pointer, so the plug-in is handed a copy and not the string
    // literal.
    std::string name = capability;
    // Just the answer 1 counts as a yes. VST 2.4 plug-ins answer -1 for no and 0 for don't know,
    // and both leave the name out.
    if (plugin.dispatch(vst::effCanDo, 0, 0, name.data()) == 1) answered.push_back(name);
  }
  return answered;
}

// Joins with commas: "editor" and "replacing" become "editor, replacing". An empty list becomes
// "none", so a row of the text report is not left blank.
std::string listText(const std::vector<std::string>& items) {
  std::string text;
  for (const auto& item : items) text += (text.empty() ? "" : ", ") + item;
  return text.empty() ? "none" : text;
}

}  // namespace

namespace {

// What `info --json` prints; the text report is drawn from it.
json describePlugin(const InfoCommand& command, const vst::HostedPlugin& plugin, bool clap) {
  const vst::AEffect& e = *plugin.effect();
  // A dispatcher commonly answers 0 to an opcode it does not handle, so zero or less is taken as
  // no answer and becomes null in the JSON.
  const vst::VstIntPtr tail = plugin.dispatch(vst::effGetTailSize);
  // An ordered_json keeps its keys as inserted, so the order here is the order of the output. The
  // numeric ID is cast to unsigned because the record's field is signed: an ID with its top bit
  // set would otherwise come out negative.
  json about = {
      {"library", command.plugin.pluginPath ? json(*command.plugin.pluginPath) : json(nullptr)},
      {"name", plugin.text(vst::effGetEffectName)},
      {"vendor", plugin.text(vst::effGetVendorString)},
      {"product", plugin.text(vst::effGetProductString)},
      {"version", plugin.dispatch(vst::effGetVendorVersion)},
      {"recordVersion", e.version},
      {"uniqueId", fourCharText(e.uniqueID)},
      {"uniqueIdNumber", std::uint32_t(e.uniqueID)},
      {"vstVersion", plugin.dispatch(vst::effGetVstVersion)},
      {"category", categoryName(plugin.dispatch(vst::effGetPlugCategory))},
      {"inputs", e.numInputs},
      {"outputs", e.numOutputs},
      {"latency", e.initialDelay},
      {"tail", tail > 0 ? json(tail) : json(nullptr)},
      {"flags", flagNames(e.flags)},
      {"canDo", capabilities(plugin)},
      {"programs", e.numPrograms},
      {"currentProgram", plugin.text(vst::effGetProgramName)},
      {"parameters", json::array()},
  };
  // parameterNames() counts up to the same numParams as the loop below, which keeps names[i] in
  // range.
  const auto names = parameterNames(plugin);
  for (vst::VstInt32 i = 0; i < e.numParams; ++i)
    about["parameters"].push_back({{"index", i},
                                   {"name", names[i]},
                                   {"display", plugin.text(vst::effGetParamDisplay, i)},
                                   {"label", plugin.text(vst::effGetParamLabel, i)},
                                   {"value", plugin.getParameter(i)}});
  if (clap) {
    // clapIdentity() accepts just a plug-in made by loadClapPlugin(). That holds because `clap`
    // comes from the same isClapPath() test by which openPlugin() picks its loader.
    const ClapIdentity identity = clapIdentity(plugin);
    about["format"] = "CLAP";
    about["clapId"] = identity.id;
    about["clapVersion"] = identity.version;
    // The number stored above came from the VST record placed in front of the CLAP plug-in, so it
    // says nothing about the plug-in itself. Assigning to the existing key keeps its place in the
    // output.
    about["vstVersion"] = nullptr;
  } else {
    about["format"] = "VST2";
  }
  return about;
}

}  // namespace

// Settings are resolved in full before any is applied, so an unknown name or a value out of range
// throws while the plug-in is still unchanged. They go in before describePlugin() reads the
// parameters, and the report therefore shows the values after the preset and options. No audio is
// processed.
void runInfo(const InfoCommand& command) {
  // openPlugin() throws on failure and does not return null, so the pointer is used unchecked.
  auto plugin = openPlugin(command.plugin.pluginPath);
  plugin->dispatch(vst::effOpen);
  applySettings(resolveSettings(command.plugin, *plugin), *plugin);
  const vst::AEffect& e = *plugin->effect();
  const bool clap = command.plugin.pluginPath && isClapPath(*command.plugin.pluginPath);
  const json about = describePlugin(command, *plugin, clap);
  // Asked for again because `about` holds null for a tail that was not reported, and null cannot
  // be read as a number.
  const vst::VstIntPtr tail = plugin->dispatch(vst::effGetTailSize);
  if (command.json) {
    printJson(about);
    return;
  }

  // For keys that exist and hold a string: `about` is const, so a missing key is not inserted, and
  // get() throws on another type. "clapId" and "clapVersion" are there only for a CLAP plug-in.
  auto text = [&about](const char* key) { return about[key].get<std::string>(); };
  char id[16];
  std::snprintf(id, sizeof id, "0x%08x", unsigned(e.uniqueID));
  Table facts;
  if (command.plugin.pluginPath) facts.add({"library", *command.plugin.pluginPath});
  facts.add({"name", text("name")});
  facts.add({"vendor", text("vendor")});
  facts.add({"product", text("product")});
  if (clap) {
    facts.add({"format", "CLAP"});
    facts.add({"CLAP id", text("clapId")});
    facts.add({"version", text("clapVersion")});
    // The record's ID is shown under this name because savePreset() writes it into presets and
    // resolveSettings() checks a preset against it.
    facts.add({"preset ID", "'" + text("uniqueId") + "' (" + id + ")"});
  } else {
    facts.add({"version", std::to_string(long(about["version"])) + " (record: " + std::to_string(e.version) + ")"});
    facts.add({"unique ID", "'" + text("uniqueId") + "' (" + id + ")"});
    // Must stay in this branch: for a CLAP plug-in the entry is null and the conversion to a
    // number would throw.
    facts.add({"VST version", std::to_string(long(about["vstVersion"]))});
  }
  facts.add({"category", text("category")});
  facts.add({"audio", std::to_string(e.numInputs) + " in, " + std::to_string(e.numOutputs) + " out, latency " +
                          std::to_string(e.initialDelay) + " samples, tail " +
                          (tail > 0 ? std::to_string(tail) + " samples" : "not reported")});
  facts.add({"flags", listText(about["flags"])});
  facts.add({"can do", listText(about["canDo"])});
  facts.add({"programs", std::to_string(e.numPrograms) + ", current \"" + text("currentProgram") + "\""});
  facts.add({"parameters", std::to_string(e.numParams)});
  facts.print(stdout);

  Table parameters;
  for (const auto& p : about["parameters"]) {
    std::string display = p["display"].get<std::string>();
    // A display of "-6.0" with the label "dB" reads "-6.0 dB"; an empty label adds no trailing
    // space.
    if (!p["label"].get<std::string>().empty()) display += " " + p["label"].get<std::string>();
    char exact[32];
    // Nine significant digits are enough to get the same float back: 0.1f prints as 0.100000001.
    std::snprintf(exact, sizeof exact, "(%.9g)", p["value"].get<float>());
    parameters.add({"  " + std::to_string(int(p["index"])), p["name"], display, exact});
  }
  parameters.print(stdout, {true});
}

}  // namespace solvane::cli
