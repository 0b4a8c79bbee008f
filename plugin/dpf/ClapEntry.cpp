// The CLAP module: DPF's wrapper behind a guard that checks what a host hands
// in before DPF sees it. DPF indexes its parameter arrays with the host's
// parameter ids unchecked and reads event and buffer pointers unchecked. The
// guard drops parameter events and calls for ids outside the table, and
// processes no audio from a call without both stereo buffers (its parameter
// events still apply). DPF offers CLAP's state extension only to plug-ins
// with state strings of their own; the guard provides it: the versioned block
// of SavedState.h (the 24-byte block of 1.0 is read too). DPF calls the host's functions
// unchecked; it gets a copy of the host with stand-ins for those missing.
// Parameter texts follow the same display rule as the VST 2.4 plug-in, and the
// descriptor carries the version that DPF leaves empty.
#include <algorithm>
#include <cstring>
#include <new>

#include "src/DistrhoDefines.h"
#include "src/clap/private/macros.h"

// DPF's own entry stays inside the module; the guard's entry is the export.
#undef DISTRHO_PLUGIN_EXPORT
#define DISTRHO_PLUGIN_EXPORT extern "C"
#undef CLAP_EXPORT
#define CLAP_EXPORT
#define clap_entry dpf_clap_entry
#include "DistrhoPluginMain.cpp"  // NOLINT(bugprone-suspicious-include): the wrapper is compiled here, renamed
#undef clap_entry

#include "plugin/PluginCore.h"
#include "plugin/SavedState.h"
#include "plugin/dpf/SolvaneDpf.h"

namespace solvane::dpf {
namespace {

constexpr std::uint32_t kParams = info::kNumParams;

const clap_plugin_entry_t& inner = dpf_clap_entry;

// Laid out with the plug-in record first, so the host's pointer is the guard's.
// Its plugin_data is DPF's, so DPF's own extensions work on the host's pointer.
// DPF keeps the guard's copy of the host, whose missing calls are stand-ins.
struct Guard {
  clap_plugin_t plugin{};
  const clap_plugin_t* dpf = nullptr;
  const clap_plugin_params_t* params = nullptr;
  clap_host_t host{};
  void* instance = nullptr;  // the plug-in inside DPF's, for blocks without events
};

const Guard& guardOf(const clap_plugin_t* plugin) { return *reinterpret_cast<const Guard*>(plugin); }

bool isUsableEvent(const clap_event_header_t* event) {
  if (!event || event->size < sizeof(clap_event_header_t)) return false;
  if (event->space_id != CLAP_CORE_EVENT_SPACE_ID) return false;
  if (event->type == CLAP_EVENT_PARAM_VALUE)
    // The host lays every event out aligned for its whole type (through void,
    // as 32-bit ARM's stricter alignment would warn on a direct cast).
    return event->size == sizeof(clap_event_param_value_t) &&
           static_cast<const clap_event_param_value_t*>(static_cast<const void*>(event))->param_id < kParams;
  return true;
}

// The host's events without those DPF must not see. Walks the host's list
// forward from the last position asked for, so DPF's in-order reads cost one
// pass; no allocation (this runs on the audio thread).
class FilteredEvents {
 public:
  explicit FilteredEvents(const clap_input_events_t* events) : events_(events) {
    list_.ctx = this;
    list_.size = [](const clap_input_events_t* list) { return self(list).count(); };
    list_.get = [](const clap_input_events_t* list, std::uint32_t index) { return self(list).at(index); };
  }
  const clap_input_events_t* list() const { return events_ ? &list_ : nullptr; }

 private:
  static FilteredEvents& self(const clap_input_events_t* list) { return *static_cast<FilteredEvents*>(list->ctx); }
  std::uint32_t hostSize() const { return events_->size ? events_->size(events_) : 0; }
  const clap_event_header_t* hostEvent(std::uint32_t i) const {
    return events_->get ? events_->get(events_, i) : nullptr;
  }

  std::uint32_t count() {
    std::uint32_t n = 0;
    for (std::uint32_t i = 0, size = hostSize(); i < size; ++i) n += isUsableEvent(hostEvent(i)) ? 1 : 0;
    return n;
  }

  const clap_event_header_t* at(std::uint32_t index) {
    if (index < position_) position_ = 0, hostIndex_ = 0;
    for (std::uint32_t size = hostSize(); hostIndex_ < size; ++hostIndex_) {
      const clap_event_header_t* event = hostEvent(hostIndex_);
      if (!isUsableEvent(event)) continue;
      if (position_ == index) return event;
      ++position_;
    }
    return nullptr;
  }

  const clap_input_events_t* events_;
  clap_input_events_t list_{};
  std::uint32_t position_ = 0, hostIndex_ = 0;
};

bool hasStereo(const clap_audio_buffer_t* ports, std::uint32_t count) {
  if (!ports) return false;
  if (count == 1)  // as hosts send it: one stereo port
    return ports[0].channel_count == 2 && ports[0].data32 && ports[0].data32[0] && ports[0].data32[1];
  std::uint32_t channels = 0;
  for (std::uint32_t p = 0; p < count; ++p) {
    if (!ports[p].data32) return false;
    for (std::uint32_t c = 0; c < ports[p].channel_count; ++c)
      if (!ports[p].data32[c]) return false;
    channels += ports[p].channel_count;
  }
  return channels == 2;
}

// What DPF does with the output event list after every block: it looks for
// output and trigger parameters whose value changed (a check of every
// parameter's hints) and, with MIDI output, writes MIDI. Solvane has neither
// (its six parameters are inputs), so DPF is handed no list and skips the
// search; the host's list is left empty, as it would be.
static_assert(!DISTRHO_PLUGIN_WANT_MIDI_OUTPUT && !DISTRHO_PLUGIN_WANT_LATENCY && !DISTRHO_PLUGIN_HAS_UI);

bool hasEvents(const clap_input_events_t* events) { return events && events->size && events->size(events) > 0; }

bool isOneStereoPort(const clap_audio_buffer_t* ports, std::uint32_t count) {
  return count == 1 && ports[0].channel_count == 2;
}

clap_process_status process(const clap_plugin_t* plugin, const clap_process_t* process) {
  if (!process) return CLAP_PROCESS_ERROR;
  const Guard& g = guardOf(plugin);
  // A block without events, as hosts send most: beyond running it DPF would
  // only map the one stereo port's channels, which is all that is done here.
  if (process->frames_count > 0 && g.instance && !hasEvents(process->in_events) &&
      hasStereo(process->audio_inputs, process->audio_inputs_count) &&
      hasStereo(process->audio_outputs, process->audio_outputs_count) &&
      isOneStereoPort(process->audio_inputs, process->audio_inputs_count) &&
      isOneStereoPort(process->audio_outputs, process->audio_outputs_count)) {
    float** in = process->audio_inputs[0].data32;
    const float* inputs[2] = {in[0], in[1]};
    Direct::run(g.instance, inputs, process->audio_outputs[0].data32, process->frames_count);
    return CLAP_PROCESS_CONTINUE;
  }
  clap_process_t checked = *process;
  checked.out_events = nullptr;
  if (!hasStereo(process->audio_inputs, process->audio_inputs_count) ||
      !hasStereo(process->audio_outputs, process->audio_outputs_count))
    checked.frames_count = 0;
  if (!hasEvents(process->in_events)) {
    checked.in_events = nullptr;
    return g.dpf->process(g.dpf, &checked);
  }
  FilteredEvents events(process->in_events);
  checked.in_events = events.list();
  return g.dpf->process(g.dpf, &checked);
}

bool getInfo(const clap_plugin_t* plugin, std::uint32_t index, clap_param_info_t* info) {
  return index < kParams && info && guardOf(plugin).params->get_info(plugin, index, info);
}

bool getValue(const clap_plugin_t* plugin, clap_id id, double* value) {
  return id < kParams && value && guardOf(plugin).params->get_value(plugin, id, value);
}

bool valueToText(const clap_plugin_t*, clap_id id, double value, char* display, std::uint32_t size) {
  if (id >= kParams || !display || size == 0) return false;
  char text[PluginCore::kDisplayLength + 1] = {};
  PluginCore::displayText(static_cast<float>(value), text);
  const std::size_t n = std::min<std::size_t>(std::strlen(text), size - 1);
  std::memcpy(display, text, n);
  display[n] = '\0';
  return true;
}

bool textToValue(const clap_plugin_t* plugin, clap_id id, const char* display, double* value) {
  return id < kParams && display && value && guardOf(plugin).params->text_to_value(plugin, id, display, value);
}

void flush(const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out) {
  FilteredEvents events(in);
  guardOf(plugin).params->flush(plugin, events.list(), out);
}

const clap_plugin_params_t kGuardedParams = {
    [](const clap_plugin_t*) { return kParams; }, getInfo, getValue, valueToText, textToValue, flush};

bool saveState(const clap_plugin_t* plugin, const clap_ostream_t* stream) {
  if (!stream || !stream->write) return false;
  PluginCore::State values;
  for (std::uint32_t i = 0; i < kParams; ++i) {
    double value = 0.0;
    if (!guardOf(plugin).params->get_value(plugin, i, &value)) return false;
    values[i] = static_cast<float>(value);
  }
  unsigned char bytes[solvane::state::kSize];
  solvane::state::encode(values, bytes);
  for (std::size_t done = 0; done < sizeof bytes;) {
    const std::int64_t n = stream->write(stream, bytes + done, sizeof bytes - done);
    if (n <= 0 || static_cast<std::uint64_t>(n) > sizeof bytes - done) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A block that does not decode restores nothing. The values reach DPF as
// parameter events, as from the host.
bool loadState(const clap_plugin_t* plugin, const clap_istream_t* stream) {
  if (!stream || !stream->read) return false;
  unsigned char bytes[solvane::state::kMaxSize + 1];
  std::size_t size = 0;
  for (;;) {
    const std::int64_t n = stream->read(stream, bytes + size, sizeof bytes - size);
    if (n < 0 || static_cast<std::uint64_t>(n) > sizeof bytes - size) return false;
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
    if (size == sizeof bytes) return false;
  }
  PluginCore::State values;
  if (!solvane::state::decode(bytes, size, values)) return false;

  clap_event_param_value_t events[kParams] = {};
  for (std::uint32_t i = 0; i < kParams; ++i) {
    events[i].header = {sizeof(clap_event_param_value_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    events[i].param_id = i;
    events[i].note_id = -1;
    events[i].port_index = events[i].channel = events[i].key = -1;
    events[i].value = values[i];
  }
  const clap_input_events_t list{events, [](const clap_input_events_t*) { return kParams; },
                                 [](const clap_input_events_t* l, std::uint32_t i) -> const clap_event_header_t* {
                                   return i < kParams ? &static_cast<const clap_event_param_value_t*>(l->ctx)[i].header
                                                      : nullptr;
                                 }};
  guardOf(plugin).params->flush(plugin, &list, nullptr);
  return true;
}

const clap_plugin_state_t kGuardedState = {saveState, loadState};

const void* getExtension(const clap_plugin_t* plugin, const char* id) {
  const Guard& g = guardOf(plugin);
  if (!id) return nullptr;
  if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return g.params ? &kGuardedParams : nullptr;
  if (std::strcmp(id, CLAP_EXT_STATE) == 0) return g.params ? &kGuardedState : nullptr;
  return g.dpf->get_extension(g.dpf, id);
}

const clap_plugin_t* createPlugin(const clap_plugin_factory_t* factory, const clap_host_t* host, const char* id);

const clap_plugin_factory_t* innerFactory() {
  return static_cast<const clap_plugin_factory_t*>(inner.get_factory(CLAP_PLUGIN_FACTORY_ID));
}

// DPF's descriptor with the version that it leaves empty.
const clap_plugin_descriptor_t* descriptor() {
  static const clap_plugin_descriptor_t kDescribed = [] {
    clap_plugin_descriptor_t d = *innerFactory()->get_plugin_descriptor(innerFactory(), 0);
    d.version = info::kVersion;
    return d;
  }();
  return &kDescribed;
}

const clap_plugin_factory_t kGuardedFactory = {
    [](const clap_plugin_factory_t*) { return 1u; },
    [](const clap_plugin_factory_t*, std::uint32_t index) { return index == 0 ? descriptor() : nullptr; },
    createPlugin};

// The host as DPF may call it: DPF asks for extensions and requests without
// checking that the host offers the calls.
clap_host_t completeHost(const clap_host_t& host) {
  clap_host_t h = host;
  if (!h.get_extension) h.get_extension = [](const clap_host_t*, const char*) -> const void* { return nullptr; };
  if (!h.request_restart) h.request_restart = [](const clap_host_t*) {};
  if (!h.request_process) h.request_process = [](const clap_host_t*) {};
  if (!h.request_callback) h.request_callback = [](const clap_host_t*) {};
  return h;
}

const clap_plugin_t* createPlugin(const clap_plugin_factory_t*, const clap_host_t* host, const char* id) {
  if (!host || !id || std::strcmp(id, info::kClapId) != 0) return nullptr;
  Guard* g = new (std::nothrow) Guard;
  if (!g) return nullptr;
  g->host = completeHost(*host);
  Direct::takeLastMade();
  const clap_plugin_t* dpf = innerFactory()->create_plugin(innerFactory(), &g->host, id);
  if (!dpf) {
    delete g;
    return nullptr;
  }
  g->plugin = *dpf;
  g->dpf = dpf;
  g->instance = Direct::takeLastMade();  // DPF makes the plug-in as it makes its record
  g->plugin.desc = descriptor();
  g->params = static_cast<const clap_plugin_params_t*>(dpf->get_extension(dpf, CLAP_EXT_PARAMS));
  g->plugin.process = process;
  g->plugin.get_extension = getExtension;
  g->plugin.destroy = [](const clap_plugin_t* plugin) {
    const Guard* guard = &guardOf(plugin);
    guard->dpf->destroy(guard->dpf);
    delete guard;
  };
  // The remaining calls go to DPF's functions, which find their instance
  // through plugin_data.
  return &g->plugin;
}

}  // namespace
}  // namespace solvane::dpf

extern "C" __attribute__((visibility("default"))) const clap_plugin_entry_t clap_entry = {
    CLAP_VERSION, [](const char* path) { return path && solvane::dpf::inner.init(path); },
    [] { solvane::dpf::inner.deinit(); },
    [](const char* id) -> const void* {
      if (!id || std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) != 0) return nullptr;
      return &solvane::dpf::kGuardedFactory;
    }};
