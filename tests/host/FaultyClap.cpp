// A tiny CLAP effect for the hosting library's and the renderer's tests: two
// mono input ports and two mono output ports (64-bit capable), output port
// p = input port p * gain * (p + 1), so a host that maps ports wrongly is seen. One parameter, "Gain" (0..2,
// id 7). Built several times, each with one fault:
//   FAULT_PROCESS_ERROR  every block ends in CLAP_PROCESS_ERROR
//   FAULT_ACTIVATE       activate() fails
//   FAULT_ROUNDING       each block leaves the rounding mode upward
#include <cfenv>
#include <cstdio>
#include <cstring>

#include "clap/entry.h"
#include "clap/ext/audio-ports.h"
#include "clap/ext/params.h"
#include "clap/plugin-factory.h"

namespace {

constexpr clap_id kGainId = 7;

// The CLAP record sits inside the object it describes: create() hands out the address of plugin,
// and plugin_data points back to the whole Effect. One allocation therefore holds both, and
// deleting the Effect ends the record too.
struct Effect {
  clap_plugin_t plugin;
  // Must stay equal to default_value in paramInfo(), since a host may compare a fresh instance
  // with the announced default.
  double gain = 1.0;
};

// Works only for records filled by create(), which stores the Effect in plugin_data.
Effect& self(const clap_plugin_t* p) { return *static_cast<Effect*>(p->plugin_data); }

const char* kFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, nullptr};
const clap_plugin_descriptor_t kDescriptor = {CLAP_VERSION, "test.faulty", "Faulty", "tests",  "", "",
                                              "",           "0.1",         "",       kFeatures};

std::uint32_t portCount(const clap_plugin_t*, bool) { return 2; }
bool portGet(const clap_plugin_t*, std::uint32_t index, bool input, clap_audio_port_info_t* info) {
  if (index > 1) return false;
  // Clears the record first, so that fields not set below reach the host as zero or null rather
  // than as stale memory.
  std::memset(info, 0, sizeof *info);
  info->id = index;
  std::strcpy(info->name, input ? "in" : "out");
  // Only port 0 is the main port, while both ports in both directions announce 64-bit support;
  // process() picks the sample size from the buffers it gets.
  info->flags = CLAP_AUDIO_PORT_SUPPORTS_64BITS | (index == 0 ? CLAP_AUDIO_PORT_IS_MAIN : 0);
  info->channel_count = 1;
  info->port_type = CLAP_PORT_MONO;
  // No port is announced as half of an in-place pair, so the host gets no promise that input and
  // output may share a buffer.
  info->in_place_pair = CLAP_INVALID_ID;
  return true;
}
const clap_plugin_audio_ports_t kPorts = {portCount, portGet};

std::uint32_t paramCount(const clap_plugin_t*) { return 1; }
bool paramInfo(const clap_plugin_t*, std::uint32_t index, clap_param_info_t* info) {
  if (index != 0) return false;
  std::memset(info, 0, sizeof *info);
  info->id = kGainId;
  info->flags = CLAP_PARAM_IS_AUTOMATABLE;
  std::strcpy(info->name, "Gain");
  info->min_value = 0.0;
  info->max_value = 2.0;
  info->default_value = 1.0;
  return true;
}
bool paramValue(const clap_plugin_t* p, clap_id id, double* value) {
  if (id != kGainId) return false;
  *value = self(p).gain;
  return true;
}
// The id is not looked at, because there is a single parameter; a value of 1.0 reads "1.00x".
bool paramText(const clap_plugin_t*, clap_id, double value, char* text, std::uint32_t size) {
  return std::snprintf(text, size, "%.2fx", value) > 0;
}
bool textValue(const clap_plugin_t*, clap_id, const char*, double*) { return false; }
// Shared by process() and paramFlush(). A null list counts as empty. Events are taken in list
// order without looking at their times, so the last gain holds for the whole block: 0.5 at frame 0
// and 2.0 at frame 32 give 2.0 from frame 0 on.
void applyEvents(Effect& e, const clap_input_events_t* events) {
  for (std::uint32_t i = 0, n = events ? events->size(events) : 0; i < n; ++i) {
    const clap_event_header_t* h = events->get(events, i);
    // Both tests must come before the cast: type numbers have a meaning only within their event
    // space, and only a parameter value event has the layout read below.
    if (h->space_id == CLAP_CORE_EVENT_SPACE_ID && h->type == CLAP_EVENT_PARAM_VALUE) {
      const auto* v = reinterpret_cast<const clap_event_param_value_t*>(h);
      if (v->param_id == kGainId) e.gain = v->value;
    }
  }
}
void paramFlush(const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t*) {
  applyEvents(self(p), in);
}
const clap_plugin_params_t kParams = {paramCount, paramInfo, paramValue, paramText, textValue, paramFlush};

// Reads and writes channel 0 only, so the caller must have checked that there is one. The product
// is formed in double and then narrowed to Sample, which keeps the factor at full precision for
// 32-bit buffers.
template <typename Sample>
void scale(Sample** in, Sample** out, std::uint32_t frames, double factor) {
  for (std::uint32_t i = 0; i < frames; ++i) out[0][i] = static_cast<Sample>(in[0][i] * factor);
}

clap_process_status process(const clap_plugin_t* p, const clap_process_t* block) {
  Effect& e = self(p);
  // Comes before the layout checks, so a block that is refused for its ports still changes the
  // gain.
  applyEvents(e, block->in_events);
  // The loop below indexes two ports on each side, so any other count has to be turned away first.
  if (block->audio_inputs_count != 2 || block->audio_outputs_count != 2) return CLAP_PROCESS_ERROR;
  for (std::uint32_t port = 0; port < 2; ++port) {
    const clap_audio_buffer_t& in = block->audio_inputs[port];
    const clap_audio_buffer_t& out = block->audio_outputs[port];
    if (in.channel_count != 1 || out.channel_count != 1) return CLAP_PROCESS_ERROR;
    // Port 0 gets gain * 1 and port 1 gain * 2: with gain 0.5 the factors are 0.5 and 1.0, so
    // equal inputs still give different outputs.
    const double factor = e.gain * (port + 1);
    // 64-bit data wins when both sides have it. A port with no sample size common to input and
    // output ends the block with an error, and if that is port 1, port 0 has already been written.
    if (in.data64 && out.data64) scale(in.data64, out.data64, block->frames_count, factor);
    else if (in.data32 && out.data32) scale(in.data32, out.data32, block->frames_count, factor);
    else return CLAP_PROCESS_ERROR;
  }
#if defined(FAULT_ROUNDING)
  // Set after the scaling, so the first block is still computed in the caller's mode. The mode
  // belongs to the calling thread and outlasts the return, so whatever runs there next rounds
  // upward until someone sets it back.
  std::fesetround(FE_UPWARD);
#endif
#if defined(FAULT_PROCESS_ERROR)
  // The outputs are already written here, so the status alone tells the host that the block
  // failed.
  return CLAP_PROCESS_ERROR;
#else
  return CLAP_PROCESS_CONTINUE;
#endif
}

bool activate(const clap_plugin_t*, double, std::uint32_t, std::uint32_t) {
#if defined(FAULT_ACTIVATE)
  return false;
#else
  return true;
#endif
}

const void* extension(const clap_plugin_t*, const char* id) {
  if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &kPorts;
  if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kParams;
  return nullptr;
}

const clap_plugin_t* create(const clap_plugin_factory_t*, const clap_host_t*, const char* id) {
  if (std::strcmp(id, kDescriptor.id) != 0) return nullptr;
  auto* e = new Effect;
  // The order of these entries is that of clap_plugin_t: descriptor, data, init, destroy,
  // activate, deactivate, start, stop, reset, process, extension, main thread call. Several
  // neighbours have the same type, so the compiler would accept a swap. The destroy entry deletes
  // the Effect and with it this record.
  e->plugin = {&kDescriptor,
               e,
               [](const clap_plugin_t*) { return true; },
               [](const clap_plugin_t* p) { delete &self(p); },
               activate,
               [](const clap_plugin_t*) {},
               [](const clap_plugin_t*) { return true; },
               [](const clap_plugin_t*) {},
               [](const clap_plugin_t*) {},
               process,
               extension,
               [](const clap_plugin_t*) {}};
  return &e->plugin;
}

const clap_plugin_factory_t kFactory = {
    [](const clap_plugin_factory_t*) { return 1u; },
    [](const clap_plugin_factory_t*, std::uint32_t i) { return i == 0 ? &kDescriptor : nullptr; }, create};

}  // namespace

// A host looks this symbol up by name, so it needs C linkage and default visibility even in a
// build that hides symbols.
extern "C" __attribute__((visibility("default"))) const clap_plugin_entry_t clap_entry = {
    CLAP_VERSION, [](const char*) { return true; }, [] {},
    [](const char* id) -> const void* { return std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr; }};
