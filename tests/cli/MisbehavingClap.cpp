// Tiny CLAP plug-ins for the renderer's CLAP host, built three ways:
// CLAP_TEST_PORTS has two mono ports a side and gives the second input at
// half its level on the second output (and refuses any other layout);
// CLAP_TEST_ACTIVATE refuses to be activated; CLAP_TEST_PROCESS passes its
// stereo input through but reports a processing error.
#include <cstring>

#include "clap/entry.h"
#include "clap/ext/audio-ports.h"
#include "clap/plugin-factory.h"

namespace {

#if defined(CLAP_TEST_PORTS)
constexpr std::uint32_t kPorts = 2, kChannels = 1;
#else
constexpr std::uint32_t kPorts = 1, kChannels = 2;
#endif

// The closing null marks the end of the list, since the descriptor carries no count of features.
const char* kFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, nullptr};
const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION, "org.solvane-tests.misbehaving", "Misbehaving CLAP", "Solvane tests", "", "", "", "0.1.2", "",
    kFeatures};

// The direction is ignored: both sides have the same number of ports, which process relies on when
// it pairs input and output by index.
std::uint32_t portCount(const clap_plugin_t*, bool) { return kPorts; }

bool portInfo(const clap_plugin_t*, std::uint32_t index, bool input, clap_audio_port_info_t* info) {
  if (index >= kPorts) return false;
  // Clearing first leaves any field that is not set below at zero.
  std::memset(info, 0, sizeof *info);
  // Port 1 gets id 1 as an input and 101 as an output, so the two sides share no id.
  info->id = index + (input ? 0 : 100);
  std::strcpy(info->name, "port");
  info->flags = index == 0 ? CLAP_AUDIO_PORT_IS_MAIN : 0;
  info->channel_count = kChannels;
  info->port_type = kChannels == 2 ? CLAP_PORT_STEREO : CLAP_PORT_MONO;
  info->in_place_pair = CLAP_INVALID_ID;
  return true;
}

const clap_plugin_audio_ports_t kAudioPorts = {portCount, portInfo};

clap_process_status process(const clap_plugin_t*, const clap_process_t* p) {
  // Checked before any port is touched, because the loop indexes both arrays up to kPorts. A host
  // that folds two mono ports into one stereo port gets an error here, not audio.
  if (p->audio_inputs_count != kPorts || p->audio_outputs_count != kPorts) return CLAP_PROCESS_ERROR;
  for (std::uint32_t port = 0; port < kPorts; ++port) {
    if (p->audio_inputs[port].channel_count != kChannels || p->audio_outputs[port].channel_count != kChannels)
      return CLAP_PROCESS_ERROR;
    // With two ports, a sample of 0.8 on the second input leaves as 0.4 while the first port is
    // unchanged, so swapped or repeated ports show in the level.
    const float gain = kPorts == 2 && port == 1 ? 0.5f : 1.0f;
    for (std::uint32_t c = 0; c < kChannels; ++c)
      for (std::uint32_t i = 0; i < p->frames_count; ++i)
        p->audio_outputs[port].data32[c][i] = gain * p->audio_inputs[port].data32[c][i];
  }
#if defined(CLAP_TEST_PROCESS)
  // The output is already filled by now, so only this status tells the host of the failure.
  return CLAP_PROCESS_ERROR;
#else
  return CLAP_PROCESS_CONTINUE;
#endif
}

bool activate(const clap_plugin_t*, double, std::uint32_t, std::uint32_t) {
#if defined(CLAP_TEST_ACTIVATE)
  return false;
#else
  return true;
#endif
}

// The members are given by position and must keep the order of clap_plugin_t. This one static
// instance is handed out for every create call, so destroy has nothing to free.
clap_plugin_t plugin = {
    &kDescriptor,
    nullptr,
    [](const clap_plugin_t*) { return true; },
    [](const clap_plugin_t*) {},
    activate,
    [](const clap_plugin_t*) {},
    [](const clap_plugin_t*) { return true; },
    [](const clap_plugin_t*) {},
    [](const clap_plugin_t*) {},
    process,
    [](const clap_plugin_t*, const char* id) -> const void* {
      return std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0 ? &kAudioPorts : nullptr;
    },
    [](const clap_plugin_t*) {},
};

const clap_plugin_factory_t kFactory = {
    [](const clap_plugin_factory_t*) -> std::uint32_t { return 1; },
    [](const clap_plugin_factory_t*, std::uint32_t index) -> const clap_plugin_descriptor_t* {
      return index == 0 ? &kDescriptor : nullptr;
    },
    [](const clap_plugin_factory_t*, const clap_host_t*, const char* id) -> const clap_plugin_t* {
      return std::strcmp(id, kDescriptor.id) == 0 ? &plugin : nullptr;
    },
};

}  // namespace

// The one exported symbol: extern "C" keeps the name unmangled for the host's lookup, and the
// visibility attribute exports it even where symbols are hidden by default.
extern "C" __attribute__((visibility("default"))) const clap_plugin_entry_t clap_entry = {
    CLAP_VERSION,
    [](const char*) { return true; },
    [] {},
    [](const char* id) -> const void* { return std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr; },
};
