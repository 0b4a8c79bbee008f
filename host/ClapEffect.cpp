// A CLAP plug-in, natively: the library's first plug-in, its audio ports as
// it declares them (one buffer per port), 64-bit blocks where every port
// supports them, parameter changes as events at the start of the next block,
// its state through the state extension. A failed activation and a block
// that ends in CLAP_PROCESS_ERROR are errors.
#include <dlfcn.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "clap/entry.h"
#include "clap/ext/audio-ports.h"
#include "clap/ext/latency.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/plugin-factory.h"
#include "host/Effect.h"
#include "host/FloatingPoint.h"
#include "host/Names.h"
#include "host/Seeding.h"
#include "plugin/SolvaneInfo.h"

namespace solvane::host {
namespace {

// Owns the loaded library and undoes its set-up in reverse: deinit() comes first because its code
// lies in the memory that dlclose() unmaps. openClap() fills in entry only after a successful
// init(), so a library that failed to initialise is closed without a deinit().
struct Library {
  void* handle = nullptr;
  const clap_plugin_entry_t* entry = nullptr;
  ~Library() {
    if (entry) entry->deinit();
    if (handle) dlclose(handle);
  }
};

// The tail extension, which this CLAP version's headers lack: frames of tail,
// INT32_MAX or more for an endless one.
constexpr const char* kTailExtension = "clap.tail";
struct ClapTail {
  std::uint32_t(CLAP_ABI* get)(const clap_plugin_t* plugin);
};

// Six significant digits at most, trailing zeros dropped: 44100 gives "44100", 0.5 gives "0.5",
// but 1048576 gives "1.04858e+06".
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Lives in three stages: created and initialised by the constructor, active once doPrepare()
// succeeds, destroyed at the end. The plug-in keeps a pointer to host_, so the object must stay at
// one address, which the deleted copying in Effect ensures. Extension pointers stay null where the
// plug-in lacks the extension, and each use checks for that.
class ClapEffect final : public Effect {
 public:
  // The host table must be complete before create() hands it to the plug-in. The plug-in calls
  // made from here run inside the PluginCall that openClap() holds, so none is opened again.
  ClapEffect(std::unique_ptr<Library> library, const std::string& path) : library_(std::move(library)) {
    host_.clap_version = CLAP_VERSION;
    host_.host_data = this;
    host_.name = "solvane";
    host_.vendor = "merrowgate";
    host_.url = "";
    host_.version = "1";
    // The host offers no extensions and ignores the three requests, so a plug-in asking for a
    // restart gets one only when the caller prepares it again.
    host_.get_extension = [](const clap_host_t*, const char*) -> const void* { return nullptr; };
    host_.request_restart = [](const clap_host_t*) {};
    host_.request_process = [](const clap_host_t*) {};
    host_.request_callback = [](const clap_host_t*) {};
    info_.path = path;
    create(path);
  }

  ~ClapEffect() override {
    if (!plugin_) return;
    // Covers both deactivate(), which opens no PluginCall of its own, and destroy(). The library
    // is unloaded after this body, when library_ goes.
    PluginCall call;
    deactivate();
    plugin_->destroy(plugin_);
  }

  int latency() override {
    PluginCall call;
    const auto* ext = extension<clap_plugin_latency_t>(CLAP_EXT_LATENCY);
    return ext && active_ ? int(ext->get(plugin_)) : 0;
  }

  std::optional<double> tailSeconds() override {
    PluginCall call;
    const auto* ext = extension<ClapTail>(kTailExtension);
    if (!ext || !active_) return std::nullopt;
    const std::uint32_t frames = ext->get(plugin_);
    // An endless tail is reported as none. Otherwise frames become seconds at the prepared rate:
    // 24000 frames at 48000 Hz give 0.5.
    if (frames >= std::uint32_t(INT32_MAX)) return std::nullopt;
    return double(frames) / sampleRate();
  }

  void reset() override {
    PluginCall call;
    if (active_) plugin_->reset(plugin_);
  }

 protected:
  void doPrepare(double sampleRate, int maxBlock, Precision) override {
    PluginCall call;
    // CLAP forbids activating an active plug-in, so a repeated prepare() first winds down the
    // earlier activation. On a first call both flags are false and this does nothing.
    deactivate();
    // The smallest block is declared as 1 frame. That holds because Effect::process() never passes
    // an empty block on to doProcess().
    if (!plugin_->activate(plugin_, sampleRate, 1, std::uint32_t(maxBlock)))
      throw HostError(info_.path + ": the CLAP plug-in could not be activated at " + number(sampleRate) +
                      " Hz with blocks of " + std::to_string(maxBlock) + " frames");
    active_ = true;
    if (!plugin_->start_processing(plugin_)) {
      // Here active_ is set and processing_ is not, so this undoes the activation alone and leaves
      // the plug-in ready for another attempt.
      deactivate();
      throw HostError(info_.name + ": the plug-in refused to start processing");
    }
    processing_ = true;
    // run() adds at most one event per parameter, so with this capacity its push_back() calls need
    // no allocation during a block.
    events_.reserve(info_.parameters.size());
  }

  // Asks the plug-in itself. Values still waiting for the next block are unknown to it, and
  // Effect::parameter() answers for those before coming here.
  double doParameter(std::size_t index) override {
    PluginCall call;
    double value = 0;
    if (!params_ || !params_->get_value(plugin_, info_.parameters[index].id, &value))
      return info_.parameters[index].defaultValue;
    return value;
  }

  // Hands over one value outside any block through the extension's flush(). Effect::flushPending()
  // comes here before a state is saved, and setValues() once per parameter. It reuses events_, so
  // whatever that held is dropped.
  void doSetParameter(std::size_t index, double value) override {
    if (!params_) return;
    PluginCall call;
    events_.clear();
    events_.push_back(event(index, value));
    const clap_input_events_t in = inputEvents();
    const clap_output_events_t out = discardEvents();
    params_->flush(plugin_, &in, &out);
  }

  std::string doValueText(std::size_t index, double value) override {
    PluginCall call;
    char text[256] = {};
    if (!params_ || !params_->value_to_text(plugin_, info_.parameters[index].id, value, text, sizeof text))
      return number(value);
    text[sizeof text - 1] = '\0';
    return text;
  }

  void doProcess(const float* const* inputs, float* const* outputs, int frames) override {
    run(const_cast<float**>(inputs), const_cast<float**>(outputs), frames);
  }
  void doProcess(const double* const* inputs, double* const* outputs, int frames) override {
    run(const_cast<double**>(inputs), const_cast<double**>(outputs), frames);
  }

  // Without the state extension, the state is each parameter's value as a
  // little-endian double.
  std::vector<std::uint8_t> doState() override {
    PluginCall call;
    if (!state_) {
      std::vector<std::uint8_t> bytes;
      for (std::size_t i = 0; i < info_.parameters.size(); ++i) {
        // Shifting out of the integer fixes the byte order whatever the machine's own. For example
        // 1.0 has the bits 0x3FF0000000000000, stored as six zero bytes, then F0, then 3F.
        const auto bits = std::bit_cast<std::uint64_t>(doParameter(i));
        for (int b = 0; b < 8; ++b) bytes.push_back(std::uint8_t(bits >> (8 * b)));
      }
      return bytes;
    }
    std::vector<std::uint8_t> bytes;
    // CLAP streams are C structs with a context pointer, so the lambda captures nothing and finds
    // the vector through ctx. The plug-in may write in several pieces; each is appended whole and
    // its full size returned as the count written.
    const clap_ostream_t out{&bytes, [](const clap_ostream_t* s, const void* data, std::uint64_t size) -> std::int64_t {
                               auto& b = *static_cast<std::vector<std::uint8_t>*>(s->ctx);
                               const auto* c = static_cast<const std::uint8_t*>(data);
                               b.insert(b.end(), c, c + size);
                               return std::int64_t(size);
                             }};
    if (!state_->save(plugin_, &out)) throw HostError(info_.name + ": the plug-in could not save its state");
    return bytes;
  }

  void doSetState(std::span<const std::uint8_t> bytes) override {
    if (!state_) return setValues(bytes);
    PluginCall call;
    struct Reader {
      std::span<const std::uint8_t> bytes;
      std::size_t at;
    } reader{bytes, 0};
    // Serves the state in whatever pieces the plug-in asks for, at counting the bytes already
    // given. With 10 bytes and requests of 8, the calls return 8, then 2, then 0, which CLAP reads
    // as the end of the stream.
    const clap_istream_t in{&reader, [](const clap_istream_t* s, void* buffer, std::uint64_t n) -> std::int64_t {
                              auto& r = *static_cast<Reader*>(s->ctx);
                              const auto take = std::size_t(std::min<std::uint64_t>(n, r.bytes.size() - r.at));
                              if (take > 0) std::memcpy(buffer, r.bytes.data() + r.at, take);
                              r.at += take;
                              return std::int64_t(take);
                            }};
    if (!state_->load(plugin_, &in)) throw HostError(info_.name + ": the plug-in refused the state");
  }

  // Keeps Effect::process() from flushing the waiting values one by one, so that run() finds them
  // in pending() and sends them as events.
  bool changesTravelWithBlock() const override { return true; }

 private:
  template <typename T>
  const T* extension(const char* id) const {
    return static_cast<const T*>(plugin_->get_extension(plugin_, id));
  }

  // Follows the order CLAP demands: factory, descriptor, instance, init(), and only then the
  // extensions. Each step depends on the one before, and a failed one ends in a HostError that
  // also releases the library.
  void create(const std::string& path) {
    const auto* factory =
        static_cast<const clap_plugin_factory_t*>(library_->entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (!factory || factory->get_plugin_count(factory) == 0)
      throw HostError(path + ": the CLAP library holds no plug-in");
    const clap_plugin_descriptor_t* desc = factory->get_plugin_descriptor(factory, 0);
    if (!desc || !desc->id) throw HostError(path + ": the CLAP library describes no plug-in");
    plugin_ = factory->create_plugin(factory, &host_, desc->id);
    if (!plugin_) throw HostError(path + ": the CLAP plug-in could not be created");
    if (!plugin_->init(plugin_)) {
      // A destructor does not run for an object whose constructor threw, so the failed instance
      // has to be destroyed here, while its library is still loaded.
      plugin_->destroy(plugin_);
      plugin_ = nullptr;
      throw HostError(path + ": the CLAP plug-in could not be created");
    }
    info_.name = desc->name && *desc->name ? desc->name : path;
    info_.vendor = desc->vendor ? desc->vendor : "";
    info_.version = desc->version ? desc->version : "";
    info_.format = "CLAP";
    info_.id = desc->id;
    // Solvane's CLAP build keeps the built-in one's id, so presets go between them.
    info_.presetId = info_.id == info::kClapId ? info::kUniqueId : presetIdOf(info_.id);
    params_ = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    state_ = extension<clap_plugin_state_t>(CLAP_EXT_STATE);
    describePorts();
    for (std::uint32_t i = 0, n = params_ ? params_->count(plugin_) : 0; i < n; ++i) {
      clap_param_info_t p{};
      // A parameter the plug-in will not describe is left out, so an index into info_.parameters
      // can differ from the plug-in's own. Calls that name a parameter therefore pass its id.
      if (!params_->get_info(plugin_, i, &p)) continue;
      p.name[sizeof p.name - 1] = '\0';
      info_.parameters.push_back(
          {p.name, p.id, p.min_value, p.max_value, p.default_value, (p.flags & CLAP_PARAM_IS_AUTOMATABLE) != 0});
      // Pushed together with the parameter, so that cookies_[i] belongs to info_.parameters[i];
      // event() relies on the two staying in step.
      cookies_.push_back(p.cookie);
    }
  }

  // Records each port's channel count and sizes the buffer lists to match, one buffer per recorded
  // port. Without the extension both lists stay empty.
  void describePorts() {
    const auto* ports = extension<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
    bool all64 = true;
    for (bool input : {true, false}) {
      auto& channels = input ? info_.inputChannels : info_.outputChannels;
      for (std::uint32_t i = 0, n = ports ? ports->count(plugin_, input) : 0; i < n; ++i) {
        clap_audio_port_info_t port{};
        if (!ports->get(plugin_, i, input, &port)) continue;
        channels.push_back(int(port.channel_count));
        all64 = all64 && (port.flags & CLAP_AUDIO_PORT_SUPPORTS_64BITS) != 0;
      }
      (input ? inputBuffers_ : outputBuffers_).resize(channels.size());
    }
    // all64 starts true and would stay so with no ports at all, hence the extra demand for an
    // output port.
    info_.offers64 = all64 && !info_.outputChannels.empty();
  }

  // Reads the layout doState() writes without the extension: 8 bytes per parameter, so three
  // parameters need exactly 24. The first loop checks every value and the second applies them, so
  // a bad value near the end is refused before any parameter has changed. Written this way round,
  // the range test refuses NaN too.
  void setValues(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != 8 * info_.parameters.size())
      throw HostError(info_.name + ": a state of " + std::to_string(bytes.size()) + " bytes (it takes " +
                      std::to_string(8 * info_.parameters.size()) + ")");
    for (std::size_t i = 0; i < info_.parameters.size(); ++i) {
      std::uint64_t bits = 0;
      for (int b = 0; b < 8; ++b) bits |= std::uint64_t(bytes[8 * i + std::size_t(b)]) << (8 * b);
      const double value = std::bit_cast<double>(bits);
      const ParameterInfo& p = info_.parameters[i];
      if (!(value >= p.minValue && value <= p.maxValue))
        throw HostError(info_.name + ": the state holds a value out of range for " + p.name);
    }
    for (std::size_t i = 0; i < info_.parameters.size(); ++i) {
      std::uint64_t bits = 0;
      for (int b = 0; b < 8; ++b) bits |= std::uint64_t(bytes[8 * i + std::size_t(b)]) << (8 * b);
      doSetParameter(i, std::bit_cast<double>(bits));
    }
  }

  // Stops processing before deactivating, as CLAP requires, and takes only the steps the flags
  // call for, so it may be called in any stage and more than once.
  void deactivate() {
    if (processing_) plugin_->stop_processing(plugin_);
    if (active_) plugin_->deactivate(plugin_);
    processing_ = active_ = false;
  }

  clap_event_param_value_t event(std::size_t index, double value) const {
    clap_event_param_value_t e{};
    // The first 0 is the event's time, the start of the block; the last means no flags.
    e.header = {sizeof(clap_event_param_value_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    e.param_id = info_.parameters[index].id;
    e.cookie = cookies_[index];
    // In CLAP, -1 in these fields matches any note, port, channel and key, so the value applies to
    // the parameter as a whole.
    e.note_id = -1;
    e.port_index = e.channel = e.key = -1;
    e.value = value;
    return e;
  }

  // A view of events_, not a copy: the list must stay unchanged until the plug-in call that uses
  // it returns. The plug-in reads the whole event through the header pointer, which works because
  // the header is the event's first member.
  clap_input_events_t inputEvents() {
    return {
        this,
        [](const clap_input_events_t* l) { return std::uint32_t(static_cast<ClapEffect*>(l->ctx)->events_.size()); },
        [](const clap_input_events_t* l, std::uint32_t i) -> const clap_event_header_t* {
          auto& events = static_cast<ClapEffect*>(l->ctx)->events_;
          return i < events.size() ? &events[i].header : nullptr;
        }};
  }

  // Answers true, so the plug-in takes each event as accepted, though nothing is kept of it.
  static clap_output_events_t discardEvents() {
    return {nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
  }

  template <typename Sample>
  void mapPorts(std::vector<clap_audio_buffer_t>& buffers, const std::vector<int>& channels, Sample** data) {
    // The caller passes one flat list of channel pointers, and each port gets its stretch of it
    // without copying samples. With ports of 2 and 1 channels, the first starts at data + 0 and
    // the second at data + 2.
    int at = 0;
    for (std::size_t i = 0; i < buffers.size(); ++i) {
      buffers[i] = {};
      buffers[i].channel_count = std::uint32_t(channels[i]);
      if constexpr (sizeof(Sample) == 8) buffers[i].data64 = data + at;
      else buffers[i].data32 = data + at;
      at += channels[i];
    }
  }

  // Turns the waiting changes into events, maps the ports, and processes one block. Changes go in
  // parameter order, all at frame 0, and a parameter set several times since the last block sends
  // its latest value alone.
  template <typename Sample>
  void run(Sample** inputs, Sample** outputs, int frames) {
    events_.clear();
    auto& changes = pending();
    for (std::size_t i = 0; i < changes.size(); ++i)
      if (changes[i]) {
        events_.push_back(event(i, *changes[i]));
        changes[i].reset();
      }
    mapPorts(inputBuffers_, info_.inputChannels, inputs);
    mapPorts(outputBuffers_, info_.outputChannels, outputs);
    const clap_input_events_t in = inputEvents();
    const clap_output_events_t out = discardEvents();
    clap_process_t p{};
    p.steady_time = steadyTime_;
    p.frames_count = std::uint32_t(frames);
    p.audio_inputs = inputBuffers_.empty() ? nullptr : inputBuffers_.data();
    p.audio_inputs_count = std::uint32_t(inputBuffers_.size());
    p.audio_outputs = outputBuffers_.empty() ? nullptr : outputBuffers_.data();
    p.audio_outputs_count = std::uint32_t(outputBuffers_.size());
    p.in_events = &in;
    p.out_events = &out;
    clap_process_status status;
    {
      // The narrow scope puts the caller's floating-point environment back before the status is
      // examined.
      PluginCall call;
      status = plugin_->process(plugin_, &p);
    }
    steadyTime_ += frames;
    if (status == CLAP_PROCESS_ERROR) throw HostError(info_.path + ": the CLAP plug-in reported a processing error");
  }

  // Declared first and so destroyed last among these members, after the destructor has destroyed
  // the plug-in whose code it holds.
  std::unique_ptr<Library> library_;
  clap_host_t host_{};
  const clap_plugin_t* plugin_ = nullptr;
  const clap_plugin_params_t* params_ = nullptr;
  const clap_plugin_state_t* state_ = nullptr;
  std::vector<void*> cookies_;
  std::vector<clap_event_param_value_t> events_;
  std::vector<clap_audio_buffer_t> inputBuffers_, outputBuffers_;
  bool active_ = false, processing_ = false;
  std::int64_t steadyTime_ = 0;
};

}  // namespace

// Loads the library, checks its entry point, and passes ownership to the new effect. The
// PluginCall stands before dlopen() because a library's static initialisers already run there and
// may change the floating-point environment.
std::unique_ptr<Effect> openClap(const std::string& path) {
  auto library = std::make_unique<Library>();
  SeededCreation seeded;
  PluginCall call;
  library->handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library->handle) {
    const char* why = dlerror();
    throw HostError(path + ": cannot load library: " + (why ? why : "unknown error"));
  }
  const auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(library->handle, "clap_entry"));
  // The order matters: the version is checked before init() is called, and entry goes into library
  // only afterwards, so failure at any of the three tests leaves nothing to deinit().
  if (!entry || !clap_version_is_compatible(entry->clap_version) || !entry->init(path.c_str()))
    throw HostError(path + ": not a CLAP plug-in (no usable clap_entry)");
  library->entry = entry;
  SeededCreation::reseed();  // the seed is for the instance, not the library's set-up
  return std::make_unique<ClapEffect>(std::move(library), path);
}

}  // namespace solvane::host
