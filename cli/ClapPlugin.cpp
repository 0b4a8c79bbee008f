/*
 * Loads a CLAP plug-in from a shared library and presents it as a VST 2.4 effect, so that code
 * written for vst::HostedPlugin can drive it. loadClapPlugin opens the library and initialises its
 * entry; ClapBridge then owns both, creates the factory's first plug-in and fills an AEffect whose
 * callbacks lead back to the bridge. Parameter values set through the record wait in parameters_
 * until a processed block, or a save or load of state, sends them on as CLAP events. Sample rate
 * and block size are likewise stored until processing is switched on.
 */
#include "cli/ClapPlugin.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "clap/entry.h"
#include "clap/ext/audio-ports.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/plugin-factory.h"
#include "cli/Error.h"
#include "plugin/SolvaneInfo.h"

namespace solvane::cli {
namespace {

// changed decides which value is current: while it is set, pending is; once gatherEvents has
// cleared it, the plug-in's own value is. The position in parameters_ is the VST index, while
// info.id is the CLAP id, and the two need not agree.
struct Parameter {
  clap_param_info_t info;
  float pending;  // the host's 0..1 value, not yet sent
  bool changed;
};

// A 32-bit id for presets, from the plug-in's CLAP id (FNV-1a).
vst::VstInt32 presetId(const char* clapId) {
  std::uint32_t hash = 2166136261u;
  for (const char* c = clapId; *c; ++c) hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
  return static_cast<vst::VstInt32>(hash);
}

void copyText(void* ptr, const std::string& text, std::size_t limit) {
  if (!ptr) return;
  // limit leaves out the terminator, so ptr needs room for limit + 1 bytes. Longer text is cut,
  // not refused.
  const std::size_t n = std::min(text.size(), limit);
  std::memcpy(ptr, text.data(), n);
  static_cast<char*>(ptr)[n] = '\0';
}

// One CLAP plug-in behind a VST 2.4 record; the record comes first, so the
// record's address is the bridge's.
class ClapBridge {
 public:
  vst::AEffect effect{};

  // entry must already have been initialised, since the destructor calls deinit() and closes the
  // library whatever happens in create().
  ClapBridge(void* library, const clap_plugin_entry_t* entry) : library_(library), entry_(entry) {
    host_.clap_version = CLAP_VERSION;
    host_.host_data = this;
    host_.name = "solvane";
    host_.vendor = "merrowgate";
    host_.url = "";
    host_.version = "1";
    host_.get_extension = [](const clap_host_t*, const char*) -> const void* { return nullptr; };
    host_.request_restart = [](const clap_host_t*) {};
    host_.request_process = [](const clap_host_t*) {};
    host_.request_callback = [](const clap_host_t*) {};
  }

  // The order matters: the plug-in is stopped before it is destroyed and destroyed before its
  // entry is deinitialised, and the library's code must stay mapped until the last of these calls
  // has returned.
  ~ClapBridge() {
    if (plugin_) {
      if (active_) deactivate();
      plugin_->destroy(plugin_);
    }
    entry_->deinit();
    dlclose(library_);
  }

  // On failure error is set and the bridge may be half built. The destructor copes with that, as
  // plugin_ is set as soon as the factory returns one, even if init() then refuses.
  bool create(const std::string& path, std::string& error) {
    const auto* factory = static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (!factory || factory->get_plugin_count(factory) == 0)
      return fail(error, path + ": the CLAP library holds no plug-in");
    const clap_plugin_descriptor_t* desc = factory->get_plugin_descriptor(factory, 0);
    if (!desc || !desc->id) return fail(error, path + ": the CLAP library describes no plug-in");
    // The plug-in is given the address of host_, so the bridge must not move while the plug-in
    // lives.
    plugin_ = factory->create_plugin(factory, &host_, desc->id);
    if (!plugin_ || !plugin_->init(plugin_)) return fail(error, path + ": the CLAP plug-in could not be created");
    id_ = desc->id;
    version_ = desc->version ? desc->version : "";
    name_ = desc->name ? desc->name : "";
    vendor_ = desc->vendor ? desc->vendor : "";
    params_ = static_cast<const clap_plugin_params_t*>(plugin_->get_extension(plugin_, CLAP_EXT_PARAMS));
    state_ = static_cast<const clap_plugin_state_t*>(plugin_->get_extension(plugin_, CLAP_EXT_STATE));
    const auto* ports =
        static_cast<const clap_plugin_audio_ports_t*>(plugin_->get_extension(plugin_, CLAP_EXT_AUDIO_PORTS));
    inputPorts_ = portChannels(ports, true);
    outputPorts_ = portChannels(ports, false);
    for (auto n : inputPorts_) inputs_ += n;
    for (auto n : outputPorts_) outputs_ += n;
    path_ = path;
    if (inputs_ > 2 || outputs_ > 2) return fail(error, path + ": the CLAP plug-in has more than two channels a side");
    for (std::uint32_t i = 0, n = params_ ? params_->count(plugin_) : 0; i < n; ++i) {
      Parameter p{};
      // A parameter without info is left out, and the ones after it move down one VST index.
      if (params_->get_info(plugin_, i, &p.info)) parameters_.push_back(p);
    }
    // One slot per parameter is enough, because gatherEvents makes at most one event for each; the
    // event list needs no allocation while processing.
    events_.resize(parameters_.size());

    effect.magic = vst::kEffectMagic;
    effect.dispatcher = [](vst::AEffect* e, vst::VstInt32 op, vst::VstInt32 index, vst::VstIntPtr value, void* ptr,
                           float opt) { return self(e).dispatch(op, index, value, ptr, opt); };
    effect.setParameter = [](vst::AEffect* e, vst::VstInt32 index, float value) { self(e).setParameter(index, value); };
    effect.getParameter = [](vst::AEffect* e, vst::VstInt32 index) { return self(e).getParameter(index); };
    effect.processReplacing = [](vst::AEffect* e, float** in, float** out, vst::VstInt32 frames) {
      self(e).process(in, out, frames);
    };
    effect.numParams = static_cast<vst::VstInt32>(parameters_.size());
    effect.numInputs = static_cast<vst::VstInt32>(inputs_);
    effect.numOutputs = static_cast<vst::VstInt32>(outputs_);
    effect.flags = vst::effFlagsCanReplacing | (state_ ? vst::effFlagsProgramChunks : 0);
    // Solvane's CLAP build keeps the built-in one's id, so presets go between them.
    effect.uniqueID = id_ == info::kClapId ? info::kUniqueId : presetId(desc->id);
    effect.object = this;
    return true;
  }

  ClapIdentity identity() const { return {id_, version_}; }

 private:
  static ClapBridge& self(vst::AEffect* e) { return *static_cast<ClapBridge*>(e->object); }
  static bool fail(std::string& error, const std::string& text) {
    error = text;
    return false;
  }

  // The channels of each port on one side, in the plug-in's order.
  std::vector<std::uint32_t> portChannels(const clap_plugin_audio_ports_t* ports, bool input) const {
    std::vector<std::uint32_t> channels;
    for (std::uint32_t i = 0, n = ports ? ports->count(plugin_, input) : 0; i < n && i < 4; ++i) {
      clap_audio_port_info_t info{};
      // The cap of 3 still lets create() see a port as too wide (8 channels count as 3, over its
      // limit of 2) while keeping the sum small. A port that gives no information counts as 0
      // channels.
      channels.push_back(ports->get(plugin_, i, input, &info) ? std::min<std::uint32_t>(info.channel_count, 3) : 0);
    }
    return channels;
  }

  // One buffer per port, its channels taken in turn from the record's.
  static void mapPorts(const std::vector<std::uint32_t>& ports, float** channels,
                       std::vector<clap_audio_buffer_t>& buffers) {
    // With two mono ports the first buffer points at channels[0] and the second at channels[1];
    // one stereo port covers both. The buffers point into the caller's array, so they are rebuilt
    // for each block.
    buffers.assign(ports.size(), clap_audio_buffer_t{});
    std::uint32_t next = 0;
    for (std::size_t i = 0; i < ports.size(); ++i) {
      buffers[i].data32 = channels + next;
      buffers[i].channel_count = ports[i];
      next += ports[i];
    }
  }

  // Also stands in for a null check of params_: without the params extension parameters_ is empty,
  // so no index passes.
  bool isIndex(vst::VstInt32 index) const { return index >= 0 && static_cast<std::size_t>(index) < parameters_.size(); }

  // Maps 0..1 onto the parameter's range: for -12 to 12, 0.75 gives -12 + 0.75 * 24 = 6.
  // getParameter undoes it: (6 + 12) / 24 = 0.75.
  double plainValue(const Parameter& p, float value) const {
    return p.info.min_value + static_cast<double>(value) * (p.info.max_value - p.info.min_value);
  }

  void setParameter(vst::VstInt32 index, float value) {
    if (!isIndex(index)) return;
    parameters_[index].pending = value;
    parameters_[index].changed = true;
  }

  float getParameter(vst::VstInt32 index) const {
    if (!isIndex(index)) return 0.0f;
    const Parameter& p = parameters_[index];
    // The plug-in has not seen a pending value yet, so asking it would give the old one.
    if (p.changed) return p.pending;
    double plain = 0.0;
    if (!params_->get_value(plugin_, p.info.id, &plain)) return 0.0f;
    const double range = p.info.max_value - p.info.min_value;
    return static_cast<float>(range != 0.0 ? (plain - p.info.min_value) / range : 0.0);
  }

  // The changed values as events, in the list that process() or flush() hands over.
  void gatherEvents() {
    // Restarting the count drops the previous events, so a block without changes hands over an
    // empty list. A parameter set twice between blocks sends the later value alone.
    eventCount_ = 0;
    for (auto& p : parameters_) {
      if (!p.changed) continue;
      clap_event_param_value_t& e = events_[eventCount_++];
      e = {};
      e.header = {sizeof(clap_event_param_value_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
      e.param_id = p.info.id;
      e.cookie = p.info.cookie;
      // -1 is CLAP's wildcard: the value applies to the parameter as a whole, not to one note,
      // port, channel or key.
      e.note_id = -1;
      e.port_index = e.channel = e.key = -1;
      e.value = plainValue(p, p.pending);
      p.changed = false;
    }
  }

  clap_input_events_t inputEvents() {
    return {this, [](const clap_input_events_t* l) { return static_cast<ClapBridge*>(l->ctx)->eventCount_; },
            [](const clap_input_events_t* l, std::uint32_t i) -> const clap_event_header_t* {
              auto* b = static_cast<ClapBridge*>(l->ctx);
              return i < b->eventCount_ ? &b->events_[i].header : nullptr;
            }};
  }

  static clap_output_events_t discardEvents() {
    return {nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
  }

  // Values set while not processing reach the plug-in before its state is read.
  void flushParameters() {
    if (!params_ || std::none_of(parameters_.begin(), parameters_.end(), [](auto& p) { return p.changed; })) return;
    gatherEvents();
    const clap_input_events_t in = inputEvents();
    const clap_output_events_t out = discardEvents();
    params_->flush(plugin_, &in, &out);
  }

  void process(float** in, float** out, vst::VstInt32 frames) {
    // Returning before gatherEvents keeps the changed flags, so values set while inactive wait for
    // the first real block.
    if (!active_ || frames <= 0) return;
    gatherEvents();
    mapPorts(inputPorts_, in, inputBuffers_);
    mapPorts(outputPorts_, out, outputBuffers_);
    const clap_input_events_t inEvents = inputEvents();
    const clap_output_events_t outEvents = discardEvents();
    clap_process_t p{};
    p.steady_time = steadyTime_;
    p.frames_count = static_cast<std::uint32_t>(frames);
    p.audio_inputs = inputBuffers_.empty() ? nullptr : inputBuffers_.data();
    p.audio_inputs_count = static_cast<std::uint32_t>(inputBuffers_.size());
    p.audio_outputs = outputBuffers_.empty() ? nullptr : outputBuffers_.data();
    p.audio_outputs_count = static_cast<std::uint32_t>(outputBuffers_.size());
    p.in_events = &inEvents;
    p.out_events = &outEvents;
    const clap_process_status status = plugin_->process(plugin_, &p);
    steadyTime_ += frames;
    if (status == CLAP_PROCESS_ERROR) throw CliError(path_, "the CLAP plug-in reported a processing error");
  }

  void activate() {
    active_ = plugin_->activate(plugin_, sampleRate_, 1, static_cast<std::uint32_t>(std::max(blockSize_, 1)));
    if (!active_)
      throw CliError(path_, "the CLAP plug-in could not be activated at " + std::to_string(std::lround(sampleRate_)) +
                                " Hz with blocks of " + std::to_string(blockSize_) + " frames");
    // A refused start is undone with deactivate() and active_ goes back to false, so the
    // destructor does not stop what never started and a later attempt begins afresh.
    if (!plugin_->start_processing(plugin_)) {
      plugin_->deactivate(plugin_);
      active_ = false;
      throw CliError(path_, "the CLAP plug-in could not start processing");
    }
  }

  void deactivate() {
    plugin_->stop_processing(plugin_);
    plugin_->deactivate(plugin_);
    active_ = false;
  }

  // Hands out a pointer into chunk_, which the bridge owns: it holds until the next saveChunk or
  // the bridge's end, so the caller must copy the bytes it wants to keep and not free them.
  vst::VstIntPtr saveChunk(void* ptr) {
    if (!state_ || !ptr) return 0;
    flushParameters();
    chunk_.clear();
    const clap_ostream_t out{&chunk_,
                             [](const clap_ostream_t* s, const void* data, std::uint64_t size) -> std::int64_t {
                               auto& bytes = *static_cast<std::vector<char>*>(s->ctx);
                               const auto* c = static_cast<const char*>(data);
                               bytes.insert(bytes.end(), c, c + size);
                               return static_cast<std::int64_t>(size);
                             }};
    if (!state_->save(plugin_, &out)) return 0;
    *static_cast<void**>(ptr) = chunk_.data();
    return static_cast<vst::VstIntPtr>(chunk_.size());
  }

  vst::VstIntPtr loadChunk(void* ptr, vst::VstIntPtr size) {
    if (!state_ || !ptr || size <= 0) return 0;
    struct Reader {
      const char* data;
      std::size_t size, at;
    } reader{static_cast<const char*>(ptr), static_cast<std::size_t>(size), 0};
    const clap_istream_t in{&reader, [](const clap_istream_t* s, void* buffer, std::uint64_t n) -> std::int64_t {
                              auto& r = *static_cast<Reader*>(s->ctx);
                              // Gives what is left when less remains than was asked: 10 bytes read
                              // 4 at a time come as 4, 4, 2 and then 0, which tells the plug-in
                              // the stream has ended.
                              const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(n, r.size - r.at));
                              if (take > 0) std::memcpy(buffer, r.data + r.at, take);
                              r.at += take;
                              return static_cast<std::int64_t>(take);
                            }};
    // Values set earlier must go first. Left pending, they would be sent after the load and
    // overwrite what it restored.
    flushParameters();
    return state_->load(plugin_, &in) ? 1 : 0;
  }

  vst::VstIntPtr dispatch(vst::VstInt32 op, vst::VstInt32 index, vst::VstIntPtr value, void* ptr, float opt) {
    switch (op) {
      // The record lies inside the bridge, so the AEffect pointer is dead once this returns.
      case vst::effClose: delete this; return 1;
      // Stored for activate(): a change made while active takes effect the next time processing is
      // switched off and on. The same goes for the block size.
      case vst::effSetSampleRate: sampleRate_ = opt; return 1;
      case vst::effSetBlockSize: blockSize_ = static_cast<int>(value); return 1;
      case vst::effMainsChanged:
        if (value && !active_) activate();
        if (!value && active_) deactivate();
        return 1;
      case vst::effGetEffectName: copyText(ptr, name_, vst::kVstMaxEffectNameLen); return 1;
      case vst::effGetProductString: copyText(ptr, name_, vst::kVstMaxProductStrLen); return 1;
      case vst::effGetVendorString: copyText(ptr, vendor_, vst::kVstMaxVendorStrLen); return 1;
      case vst::effGetVstVersion: return vst::kVstVersion;
      case vst::effGetPlugCategory: return vst::kPlugCategEffect;
      case vst::effCanDo: return -1;
      case vst::effGetParamName:
        if (isIndex(index)) copyText(ptr, parameters_[index].info.name, vst::kVstMaxParamStrLen);
        return 0;
      case vst::effGetParamDisplay:
        if (isIndex(index) && ptr) {
          char text[256] = {};
          const Parameter& p = parameters_[index];
          // getParameter supplies a value that is still pending, so the text matches what the host
          // last set.
          if (params_->value_to_text(plugin_, p.info.id, plainValue(p, getParameter(index)), text, sizeof text))
            copyText(ptr, text, vst::kVstMaxParamStrLen);
        }
        return 0;
      case vst::effGetChunk: return saveChunk(ptr);
      case vst::effSetChunk: return loadChunk(ptr, value);
      default: return 0;
    }
  }

  void* library_;
  const clap_plugin_entry_t* entry_;
  clap_host_t host_{};
  const clap_plugin_t* plugin_ = nullptr;
  const clap_plugin_params_t* params_ = nullptr;
  const clap_plugin_state_t* state_ = nullptr;
  std::string id_, version_, name_, vendor_;
  std::string path_;
  std::uint32_t inputs_ = 0, outputs_ = 0;
  std::vector<std::uint32_t> inputPorts_, outputPorts_;
  std::vector<clap_audio_buffer_t> inputBuffers_, outputBuffers_;
  std::vector<Parameter> parameters_;
  std::vector<clap_event_param_value_t> events_;
  std::uint32_t eventCount_ = 0;
  std::vector<char> chunk_;
  double sampleRate_ = 44100.0;
  int blockSize_ = 1024;
  bool active_ = false;
  std::int64_t steadyTime_ = 0;
};

}  // namespace

// plugin must come from loadClapPlugin, because the cast takes object for a ClapBridge without a
// check.
ClapIdentity clapIdentity(const vst::HostedPlugin& plugin) {
  return static_cast<const ClapBridge*>(plugin.effect()->object)->identity();
}

bool isClapPath(const std::string& path) { return path.size() > 5 && path.ends_with(".clap"); }

std::unique_ptr<vst::HostedPlugin> loadClapPlugin(const std::string& path, std::string& error,
                                                  const std::function<void()>& beforeCreate) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    error = path + ": cannot load library: " + (why ? why : "unknown error");
    return nullptr;
  }
  const auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(library, "clap_entry"));
  // init() is tried last, so no deinit() is owed when this test fails and closing the library is
  // enough.
  if (!entry || !clap_version_is_compatible(entry->clap_version) || !entry->init(path.c_str())) {
    error = path + ": not a CLAP plug-in (no usable clap_entry)";
    dlclose(library);
    return nullptr;
  }
  beforeCreate();
  auto bridge = std::make_unique<ClapBridge>(library, entry);
  // Returning here drops the bridge, whose destructor deinitialises the entry and closes the
  // library, so neither may be done again. After release() below, effClose is what deletes it.
  if (!bridge->create(path, error)) return nullptr;
  return vst::HostedPlugin::adopt(&bridge.release()->effect);
}

}  // namespace solvane::cli
