// The VST3 module: DPF's wrapper with changes made as the host gets its
// objects. The class id that hosts save in their sessions is ours (DPF fills
// its third word with the unique id at module entry). The component's state is
// the versioned block of SavedState.h (the values and the layout's version;
// the 24-byte block of 1.0 is read too): DPF's own is a text of parameter
// names and values that it applies pair by pair as it reads, so a stream cut
// short would restore part of a setting. A block that does not decode restores
// nothing. The factory answers for its one class only.
//
// The audio processor is guarded against hosts that break its contract. DPF
// sizes a buffer by the announced maximum block and writes each block's length
// into it, and has none before the first set-up; the guard refuses process
// calls before a set-up succeeded (the processor's process entry is the
// refusal until then), refuses set-ups without a positive maximum block and
// sample rate, always sets DPF up for a fixed maximum (kDpfBlock) and splits a
// longer block into pieces of at most that. A process call without its stereo
// buffers (DPF reads the host's channel pointers unchecked) processes no
// audio; its parameter changes still apply. A block with no parameter
// changes and every bus on goes to the plug-in directly (see process below).
// DPF's own map of the buses stays all on (it maps the channels of a bus
// switched off wrongly, and complains on every block); the guard keeps the
// note of them and hands the plug-in silence for the input while the host has
// it off, and the plug-in's spare buffer for the output while that is off,
// the host's buffers then neither read nor written.
//
// With no separate edit controller, DPF's controller drops the values a host
// sets through it (they reach the plug-in only with the next processed block),
// so a session saved before any block would lose them; the guard hands them to
// the plug-in at once, as its own parameter changes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "src/DistrhoDefines.h"
// DPF's factory function stays inside the module; ours is the export. (On
// Windows the module-definition file names the exports.)
#if defined(_WIN32)
#undef DISTRHO_PLUGIN_EXPORT
#define DISTRHO_PLUGIN_EXPORT extern "C"
#endif
#define GetPluginFactory dpfGetPluginFactory
#include "DistrhoPluginMain.cpp"  // NOLINT(bugprone-suspicious-include): the wrapper is compiled here, renamed
#undef GetPluginFactory

#include "plugin/PluginCore.h"
#include "plugin/SavedState.h"
#include "plugin/dpf/SolvaneDpf.h"

START_NAMESPACE_DISTRHO
namespace {

namespace info = solvane::info;
using solvane::PluginCore;

constexpr auto& kClassId = info::kVst3ClassId;
static_assert(kClassId[2] == static_cast<uint32_t>(info::kUniqueId) && kClassId[3] == 0);

const bool kClassIdSet = [] {
  dpf_tuid_class[0] = kClassId[0];
  dpf_tuid_class[1] = kClassId[1];
  return true;
}();

// VST3's result codes are unsigned constants; v3_result is signed.
constexpr v3_result kInvalidArg = static_cast<v3_result>(V3_INVALID_ARG);
constexpr v3_result kNoInterface = static_cast<v3_result>(V3_NO_INTERFACE);
constexpr v3_result kNotImplemented = static_cast<v3_result>(V3_NOT_IMPLEMENTED);
constexpr v3_result kInternalError = static_cast<v3_result>(V3_INTERNAL_ERR);
constexpr v3_result kNotInitialized = static_cast<v3_result>(V3_NOT_INITIALIZED);

// A stream over bytes in memory, for handing DPF its own state format.
struct MemoryStream {
  v3_funknown unknown;
  v3_bstream stream;
  std::vector<char> bytes;
  std::size_t at = 0;
  MemoryStream* self = this;

  MemoryStream() {
    unknown.query_interface = queryInterface;
    unknown.ref = unknown.unref = refCount;
    stream.read = read;
    stream.write = write;
    stream.seek = seek;
    stream.tell = tell;
  }
  MemoryStream(const MemoryStream&) = delete;

  v3_bstream** handle() { return reinterpret_cast<v3_bstream**>(&self); }

 private:
  static MemoryStream& of(void* handle) { return **static_cast<MemoryStream**>(handle); }

  static v3_result V3_API queryInterface(void*, const v3_tuid, void** obj) {
    if (obj) *obj = nullptr;
    return kNoInterface;
  }
  static uint32_t V3_API refCount(void*) { return 1; }
  static v3_result V3_API read(void* s, void* buffer, int32_t size, int32_t* done) {
    MemoryStream& m = of(s);
    const std::size_t n = size > 0 ? std::min(static_cast<std::size_t>(size), m.bytes.size() - m.at) : 0;
    if (n > 0) std::memcpy(buffer, m.bytes.data() + m.at, n);
    m.at += n;
    if (done) *done = static_cast<int32_t>(n);
    return V3_OK;
  }
  static v3_result V3_API write(void* s, void* buffer, int32_t size, int32_t* done) {
    if (size < 0) return kInvalidArg;
    const auto* c = static_cast<const char*>(buffer);
    of(s).bytes.insert(of(s).bytes.end(), c, c + size);
    if (done) *done = size;
    return V3_OK;
  }
  static v3_result V3_API seek(void*, int64_t, int32_t, int64_t*) { return kNotImplemented; }
  static v3_result V3_API tell(void* s, int64_t* pos) {
    if (pos) *pos = static_cast<int64_t>(of(s).at);
    return V3_OK;
  }
};

v3_result V3_API setState(void* self, v3_bstream** stream) {
  if (!stream || !*stream) return kInvalidArg;
  unsigned char bytes[solvane::state::kMaxSize + 1];
  int32_t size = 0;
  for (;;) {
    int32_t n = 0;
    if (v3_cpp_obj(stream)->read(stream, bytes + size, static_cast<int32_t>(sizeof bytes) - size, &n) != V3_OK)
      return kInvalidArg;
    if (n <= 0) break;
    if (n > static_cast<int32_t>(sizeof bytes) - size) return kInvalidArg;
    size += n;
    if (size == static_cast<int32_t>(sizeof bytes)) return kInvalidArg;
  }
  PluginCore::State values;
  if (!solvane::state::decode(bytes, static_cast<std::size_t>(size), values)) return kInvalidArg;

  // DPF's text: NUL-separated, each value exact to the float ("%.9g").
  std::string dpfState = std::string("__dpf_parameters_begin__") + '\0';
  for (int i = 0; i < info::kNumParams; ++i) {
    char value[32];
    std::snprintf(value, sizeof value, "%.9g", static_cast<double>(values[i]));
    ((dpfState += info::kParameters[i].symbol) += '\0') += value;
    dpfState += '\0';
  }
  dpfState += std::string("__dpf_parameters_end__") + '\0' + '\xfe';
  MemoryStream text;
  text.bytes.assign(dpfState.begin(), dpfState.end());
  return dpf_component::set_state(self, text.handle());
}

v3_result V3_API getState(void* self, v3_bstream** stream) {
  if (!stream || !*stream) return kInvalidArg;
  MemoryStream text;
  const v3_result result = dpf_component::get_state(self, text.handle());
  if (result != V3_OK) return result;

  // NUL-separated: symbol and value pairs between the two markers.
  PluginCore::State values;
  for (int i = 0; i < info::kNumParams; ++i) values[i] = info::kParameters[i].defaultValue;
  text.bytes.push_back('\0');
  for (std::size_t at = 0; at < text.bytes.size();) {
    const char* key = text.bytes.data() + at;
    at += std::strlen(key) + 1;
    if (at >= text.bytes.size()) break;
    for (int i = 0; i < info::kNumParams; ++i)
      if (std::strcmp(key, info::kParameters[i].symbol) == 0) values[i] = std::strtof(text.bytes.data() + at, nullptr);
  }
  unsigned char bytes[solvane::state::kSize];
  solvane::state::encode(values, bytes);
  for (int32_t done = 0; done < static_cast<int32_t>(sizeof bytes);) {
    int32_t n = 0;
    if (v3_cpp_obj(stream)->write(stream, bytes + done, static_cast<int32_t>(sizeof bytes) - done, &n) != V3_OK ||
        n <= 0)
      return kInternalError;
    done += n;
  }
  return V3_OK;
}

// The largest block DPF is ever set up for; longer host blocks are split.
constexpr int32_t kDpfBlock = static_cast<int32_t>(solvane::dpf::Direct::kSpareFrames);

// What the plug-in reads while the host has the input bus off.
const float kSilence[kDpfBlock] = {};

v3_result V3_API process(void* self, v3_process_data* data);

v3_result V3_API processBeforeSetUp(void*, v3_process_data*) { return kNotInitialized; }

v3_result V3_API setupProcessing(void* self, v3_process_setup* setup) {
  if (!setup || setup->symbolic_sample_size != V3_SAMPLE_32 || setup->max_block_size < 1 ||
      !std::isfinite(setup->sample_rate) || !(setup->sample_rate > 0.0))
    return kInvalidArg;
  v3_process_setup fixed = *setup;
  fixed.max_block_size = kDpfBlock;
  const v3_result result = dpf_audio_processor::setup_processing(self, &fixed);
  if (result == V3_OK) (*static_cast<dpf_audio_processor**>(self))->proc.process = process;
  return result;
}

bool hasStereo(const v3_audio_bus_buffers* buses, int32_t count) {
  if (count < 1 || !buses || buses[0].num_channels != 2 || !buses[0].channel_buffers_32) return false;
  return buses[0].channel_buffers_32[0] && buses[0].channel_buffers_32[1];
}

bool hasChanges(v3_param_changes** changes) { return changes && v3_cpp_obj(changes)->get_param_count(changes) != 0; }

void* instanceOf(void* self) {
  PluginVst3* vst3 = (*static_cast<dpf_audio_processor**>(self))->vst3;
  return vst3 ? vst3->getInstancePointer() : nullptr;
}

// A block through the first bus each way, piece by piece as DPF's buffer
// holds it: a bus the host has switched off reads silence or writes to the
// plug-in's spare buffer. The host's parameter changes go with the first
// piece, through DPF; a piece without them goes to the plug-in directly.
v3_result processInPieces(void* self, void* instance, const v3_process_data& data, bool inputOn, bool outputOn) {
  float* inChannels[2];
  float* outChannels[2];
  v3_audio_bus_buffers in{}, out{};
  in.num_channels = out.num_channels = 2;
  in.channel_buffers_32 = inChannels;
  out.channel_buffers_32 = outChannels;
  v3_process_data piece = data;
  piece.num_input_buses = piece.num_output_buses = 1;
  piece.inputs = &in;
  piece.outputs = &out;
  if (!hasChanges(piece.input_params)) piece.input_params = nullptr;
  for (int32_t done = 0; done < data.nframes; done += piece.nframes) {
    piece.nframes = std::min(kDpfBlock, data.nframes - done);
    for (int c = 0; c < 2; ++c) {
      // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): DPF and the plug-in only read inputs
      inChannels[c] = inputOn ? data.inputs[0].channel_buffers_32[c] + done : const_cast<float*>(kSilence);
      outChannels[c] =
          outputOn ? data.outputs[0].channel_buffers_32[c] + done : solvane::dpf::Direct::spareOutputs(instance)[c];
    }
    if (piece.input_params || !instance) {
      const v3_result result = dpf_audio_processor::process(self, &piece);
      if (result != V3_OK) return result;
      piece.input_params = nullptr;
    } else {
      const float* inputs[2] = {inChannels[0], inChannels[1]};
      solvane::dpf::Direct::run(instance, inputs, outChannels, static_cast<uint32_t>(piece.nframes));
    }
  }
  return V3_OK;
}

// What DPF's process call does for this plug-in beyond running the block:
// it applies the host's parameter changes, maps the host's channels through
// the buses' on/off switches, reports output parameters and latency, and
// activates the plug-in if the host has not. Without changes, all of that
// comes to nothing here (no output or trigger parameters, no latency, no
// MIDI, no transport, no UI; activating is a no-op for SolvaneDpf; DPF's map
// of the buses is all on), so such a block goes to the plug-in directly,
// without the framework's search over every parameter after every block.
static_assert(!DISTRHO_PLUGIN_WANT_MIDI_INPUT && !DISTRHO_PLUGIN_WANT_MIDI_OUTPUT && !DISTRHO_PLUGIN_WANT_TIMEPOS &&
              !DISTRHO_PLUGIN_WANT_LATENCY && !DISTRHO_PLUGIN_HAS_UI && !DISTRHO_PLUGIN_WANT_PROGRAMS &&
              !DISTRHO_PLUGIN_WANT_PARAMETER_VALUE_CHANGE_REQUEST && !DPF_VST3_USES_SEPARATE_CONTROLLER);

// DPF returns from a block without frames before it reads the host's
// parameter changes, so a block that carries changes but no audio (a host's
// flush while the transport stands, or one without its buffers) would lose
// them; the guard applies each parameter's last value itself, as DPF does at
// the end of a block.
void applyChangesWithoutAudio(void* self, v3_param_changes** changes) {
  PluginVst3* const vst3 = (*static_cast<dpf_audio_processor**>(self))->vst3;
  if (!vst3 || !hasChanges(changes)) return;
  const int32_t count = v3_cpp_obj(changes)->get_param_count(changes);
  for (int32_t i = 0; i < count; ++i) {
    v3_param_value_queue** const queue = v3_cpp_obj(changes)->get_param_data(changes, i);
    if (!queue) continue;
    const v3_param_id id = v3_cpp_obj(queue)->get_param_id(queue);
    const int32_t points = v3_cpp_obj(queue)->get_point_count(queue);
    if (id < kVst3InternalParameterCount ||
        id - kVst3InternalParameterCount >= static_cast<uint32_t>(info::kNumParams) || points <= 0)
      continue;
    int32_t offset = 0;
    double normalized = 0.0;
    if (v3_cpp_obj(queue)->get_point(queue, points - 1, &offset, &normalized) != V3_OK) continue;
    vst3->_setNormalizedPluginParameterValue(id - kVst3InternalParameterCount, normalized);
  }
}

v3_result V3_API process(void* self, v3_process_data* data) {
  if (!data) return kInvalidArg;
  void* instance = instanceOf(self);
  if (data->nframes <= 0 && data->symbolic_sample_size == V3_SAMPLE_32)
    applyChangesWithoutAudio(self, data->input_params);
  if (data->nframes > 0 && data->symbolic_sample_size == V3_SAMPLE_32) {
    const bool inputOn = !instance || solvane::dpf::Direct::firstBusOn(instance, true);
    const bool outputOn = !instance || solvane::dpf::Direct::firstBusOn(instance, false);
    if ((inputOn && !hasStereo(data->inputs, data->num_input_buses)) ||
        (outputOn && !hasStereo(data->outputs, data->num_output_buses))) {
      applyChangesWithoutAudio(self, data->input_params);
      v3_process_data withoutAudio = *data;
      withoutAudio.nframes = 0;
      return dpf_audio_processor::process(self, &withoutAudio);
    }
    if (instance && inputOn && outputOn && !hasChanges(data->input_params)) {
      float** in = data->inputs[0].channel_buffers_32;
      const float* inputs[2] = {in[0], in[1]};
      solvane::dpf::Direct::run(instance, inputs, data->outputs[0].channel_buffers_32,
                                static_cast<uint32_t>(data->nframes));
      return V3_OK;
    }
    if (!(inputOn && outputOn) || data->nframes > kDpfBlock)
      return processInPieces(self, instance, *data, inputOn, outputOn);
  }
  return dpf_audio_processor::process(self, data);
}

// DPF's controller checks the id and range; the value then goes to the plug-in.
v3_result V3_API setParameterNormalised(void* self, v3_param_id id, double normalized) {
  const v3_result result = dpf_edit_controller::set_parameter_normalised(self, id, normalized);
  if (result != V3_OK || id < kVst3InternalParameterCount) return result;
  const uint32_t index = id - kVst3InternalParameterCount;
  PluginVst3* const vst3 = (*static_cast<dpf_edit_controller**>(self))->vst3;
  if (vst3 && index < static_cast<uint32_t>(info::kNumParams))
    vst3->_setNormalizedPluginParameterValue(index, normalized);
  return result;
}

// The host's audio bus switches go to the guard's note of them, not to DPF
// (whose map of them stays all on); DPF's checks of the call are made here.
v3_result V3_API activateBus(void* self, int32_t mediaType, int32_t direction, int32_t index, v3_bool state) {
  if (mediaType != V3_AUDIO) return dpf_component::activate_bus(self, mediaType, direction, index, state);
  PluginVst3* vst3 = (*static_cast<dpf_component**>(self))->vst3;
  if (!vst3) return kNotInitialized;
  if ((direction != V3_INPUT && direction != V3_OUTPUT) || index < 0) return kInvalidArg;
  solvane::dpf::Direct::setBusOn(vst3->getInstancePointer(), direction == V3_INPUT, index, state != 0);
  return V3_OK;
}

v3_result V3_API queryInterface(void* self, const v3_tuid iid, void** iface) {
  const v3_result result = dpf_component::query_interface_component(self, iid, iface);
  if (result != V3_OK || !iface || !*iface) return result;
  if (v3_tuid_match(iid, v3_audio_processor_iid)) {
    // Patched once: its process entry then tells whether a set-up succeeded.
    dpf_audio_processor* processor = *static_cast<dpf_audio_processor**>(*iface);
    if (processor->proc.setup_processing != setupProcessing) {
      processor->proc.setup_processing = setupProcessing;
      processor->proc.process = processBeforeSetUp;
    }
  } else if (v3_tuid_match(iid, v3_edit_controller_iid)) {
    (*static_cast<dpf_edit_controller**>(*iface))->ctrl.set_parameter_normalised = setParameterNormalised;
  }
  return result;
}

v3_result V3_API createInstance(void* self, const v3_tuid classId, const v3_tuid iid, void** instance) {
  const v3_result result = dpf_factory::create_instance(self, classId, iid, instance);
  if (result == V3_OK && v3_tuid_match(classId, *reinterpret_cast<const v3_tuid*>(&dpf_tuid_class))) {
    dpf_component* component = *static_cast<dpf_component**>(*instance);
    component->comp.set_state = setState;
    component->comp.get_state = getState;
    component->query_interface = queryInterface;
    component->comp.activate_bus = activateBus;
  }
  return result;
}

// One class: any other index is refused (DPF answers for three).
v3_result V3_API getClassInfo(void* self, int32_t index, v3_class_info* info) {
  return index == 0 && info ? dpf_factory::get_class_info(self, index, info) : kInvalidArg;
}
v3_result V3_API getClassInfo2(void* self, int32_t index, v3_class_info_2* info) {
  return index == 0 && info ? dpf_factory::get_class_info_2(self, index, info) : kInvalidArg;
}
v3_result V3_API getClassInfoUtf16(void* self, int32_t index, v3_class_info_3* info) {
  return index == 0 && info ? dpf_factory::get_class_info_utf16(self, index, info) : kInvalidArg;
}

}  // namespace
END_NAMESPACE_DISTRHO

#if defined(_WIN32)
#define SOLVANE_VST3_EXPORT
#else
#define SOLVANE_VST3_EXPORT __attribute__((visibility("default")))
#endif

extern "C" SOLVANE_VST3_EXPORT const void* GetPluginFactory(void) {
  auto* factory = static_cast<DISTRHO_NAMESPACE::dpf_factory**>(const_cast<void*>(dpfGetPluginFactory()));
  (*factory)->v1.create_instance = DISTRHO_NAMESPACE::createInstance;
  (*factory)->v1.get_class_info = DISTRHO_NAMESPACE::getClassInfo;
  (*factory)->v2.get_class_info_2 = DISTRHO_NAMESPACE::getClassInfo2;
  (*factory)->v3.get_class_info_utf16 = DISTRHO_NAMESPACE::getClassInfoUtf16;
  return factory;
}
