// `solvane info`: what a host learns about the effect through its record and
// dispatcher.
#include <cstdio>
#include <string>

#include "cli/Commands.h"

namespace solvane::cli {
namespace {

const char* categoryName(vst::VstIntPtr category) {
  static const char* const names[] = {"unknown", "effect", "instrument", "analysis", "mastering",
                                      "spatialiser", "room effect", "surround effect", "restoration",
                                      "offline process", "shell", "generator"};
  return category >= 0 && category < vst::VstIntPtr(std::size(names)) ? names[category] : "unknown";
}

std::string flagList(vst::VstInt32 flags) {
  static const std::pair<vst::VstInt32, const char*> known[] = {
      {vst::effFlagsHasEditor, "editor"},
      {vst::effFlagsCanReplacing, "replacing"},
      {vst::effFlagsCanDoubleReplacing, "double replacing"},
      {vst::effFlagsProgramChunks, "program chunks"},
      {vst::effFlagsIsSynth, "instrument"},
      {vst::effFlagsNoSoundInStop, "no sound in stop"},
  };
  std::string text;
  for (const auto& [flag, name] : known)
    if (flags & flag) text += (text.empty() ? "" : ", ") + std::string(name);
  return text.empty() ? "none" : text;
}

std::string capabilities(const vst::HostedPlugin& plugin) {
  static const char* const asked[] = {
      "plugAsChannelInsert", "plugAsSend", "mixDryWet", "bypass", "offline", "noRealTime",
      "receiveVstEvents", "receiveVstMidiEvent", "receiveVstTimeInfo", "sendVstEvents", "sendVstMidiEvent",
      "midiProgramNames", "1in1out", "1in2out", "2in1out", "2in2out", "x2in2out", "2in4out", "4in4out"};
  std::string text;
  for (const char* capability : asked) {
    std::string name = capability;
    if (plugin.dispatch(vst::effCanDo, 0, 0, name.data()) == 1) text += (text.empty() ? "" : ", ") + name;
  }
  return text.empty() ? "none" : text;
}

}  // namespace

void runInfo(const InfoCommand& command) {
  const std::string label = pluginLabel(command.plugin.pluginPath);
  auto plugin = openPlugin(command.plugin.pluginPath);
  plugin->dispatch(vst::effOpen);
  applySettings(resolveSettings(command.plugin, *plugin, label), *plugin);
  const vst::AEffect& e = *plugin->effect();

  const vst::VstIntPtr tail = plugin->dispatch(vst::effGetTailSize);
  std::printf("name         %s\n", plugin->text(vst::effGetEffectName).c_str());
  std::printf("vendor       %s\n", plugin->text(vst::effGetVendorString).c_str());
  std::printf("product      %s\n", plugin->text(vst::effGetProductString).c_str());
  std::printf("version      %ld (record: %d)\n", long(plugin->dispatch(vst::effGetVendorVersion)), e.version);
  std::printf("unique ID    '%s' (0x%08x)\n", fourCharText(e.uniqueID).c_str(), unsigned(e.uniqueID));
  std::printf("VST version  %ld\n", long(plugin->dispatch(vst::effGetVstVersion)));
  std::printf("category     %s\n", categoryName(plugin->dispatch(vst::effGetPlugCategory)));
  std::printf("audio        %d in, %d out, latency %d samples, tail %s\n", e.numInputs, e.numOutputs,
              e.initialDelay, tail > 0 ? (std::to_string(tail) + " samples").c_str() : "not reported");
  std::printf("flags        %s\n", flagList(e.flags).c_str());
  std::printf("can do       %s\n", capabilities(*plugin).c_str());
  std::printf("programs     %d, current \"%s\"\n", e.numPrograms, plugin->text(vst::effGetProgramName).c_str());
  std::printf("parameters   %d\n", e.numParams);
  const auto names = parameterNames(*plugin);
  for (vst::VstInt32 i = 0; i < e.numParams; ++i) {
    const std::string label = plugin->text(vst::effGetParamLabel, i);
    std::string display = plugin->text(vst::effGetParamDisplay, i);
    if (!label.empty()) display += " " + label;
    std::printf("  %2d  %-10s %-12s (%.9g)\n", i, names[i].c_str(), display.c_str(), plugin->getParameter(i));
  }
}

}  // namespace solvane::cli
