// A VST3 plug-in through the VST3 C interface as DPF's travesty headers
// declare it (no other SDK): the module's first audio effect class, its
// component and edit controller (the same object or two), audio buses as
// declared (all activated), 32 and 64-bit where the processor takes them,
// parameters normalised 0..1 with the controller's texts (not the read-only
// ones, nor a program change), changes handed to
// the processor in the process data at the block's first frame (and in a
// block of no frames when set between blocks, so a saved state holds them),
// state as the component's and the controller's, and .vstpreset files of it. Processing is set up from
// opening on (48 kHz, 4096 frames) and again at each prepare().
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <tuple>

#include "host/Effect.h"
#include "host/FloatingPoint.h"
#include "host/Names.h"
#include "host/Seeding.h"
#include "travesty/audio_processor.h"
#include "travesty/bstream.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/factory.h"

namespace solvane::host {
namespace {

namespace fs = std::filesystem;

// An interface pointer in VST3 addresses an object whose first word points to its function table,
// so one dereference reaches the table. Nothing checks the type: Vtable must be the interface the
// pointer was obtained for.
template <typename Vtable>
Vtable* vt(void* object) {
  return *static_cast<Vtable**>(object);
}

// Stops at the first zero or after limit units, so a fixed-size field without a terminator is not
// read past its end.
std::string utf8(const int16_t* text, std::size_t limit) {
  std::string out;
  for (std::size_t i = 0; i < limit && text[i]; ++i) {
    // Unsigned first: a unit from 0x8000 up would otherwise be negative and fail the range tests
    // below.
    const auto c = std::uint16_t(text[i]);
    if (c < 0x80) out += char(c);
    else if (c < 0x800) out += {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
    else if (c >= 0xD800 && c < 0xE000) out += '?';
    else out += {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
  }
  return out;
}

// A COM-style object of ours: a pointer to a table of functions, first.
template <typename Table>
struct Object {
  // The order of these two members is the binary layout: the three base functions, then the
  // interface's own, as one continuous table. The object must start with them, so neither a
  // virtual function nor an earlier member may be added.
  v3_funknown unknown{};
  Table table{};
  // The plug-in gets the address of self as its interface pointer, and following it once leads to
  // the table, which is also the start of this object. The of() functions go the same way back. A
  // copied object would still point to its source.
  Object* self = this;
  Object() {
    unknown.query_interface = [](void*, const v3_tuid, void**) -> v3_result { return V3_NO_INTERFACE; };
    // Counting is a formality: our own scopes and members own these objects, so a plug-in's
    // release never deletes one.
    unknown.ref = unknown.unref = [](void*) -> uint32_t { return 1; };
  }
  void* handle() { return &self; }
};

// A byte stream for get_state and set_state.
struct Stream : Object<v3_bstream> {
  std::vector<std::uint8_t> bytes;
  // The read position. read() and seek() keep it between 0 and bytes.size(), so the subtraction in
  // read() cannot wrap.
  std::size_t at = 0;
  static Stream& of(void* h) { return *static_cast<Stream*>(*static_cast<void**>(h)); }
  explicit Stream(std::vector<std::uint8_t> content = {}) : bytes(std::move(content)) {
    table.read = [](void* h, void* buffer, int32_t size, int32_t* done) -> v3_result {
      Stream& s = of(h);
      // A read beyond the end is shortened, not refused: with 10 bytes, at 8, a request for 4
      // gives 2. At the end it gives 0 and still V3_OK, so the plug-in has to look at done.
      const std::size_t n = std::min(std::size_t(std::max(size, 0)), s.bytes.size() - s.at);
      // An empty vector's data() may be null, which memcpy must not be given even for no bytes.
      if (n) std::memcpy(buffer, s.bytes.data() + s.at, n);
      s.at += n;
      if (done) *done = int32_t(n);
      return V3_OK;
    };
    table.write = [](void* h, void* buffer, int32_t size, int32_t* done) -> v3_result {
      const auto* c = static_cast<const std::uint8_t*>(buffer);
      of(h).bytes.insert(of(h).bytes.end(), c, c + std::max(size, 0));
      if (done) *done = size;
      return V3_OK;
    };
    table.seek = [](void* h, int64_t pos, int32_t mode, int64_t* result) -> v3_result {
      Stream& s = of(h);
      // Mode 0 counts from the start, 1 from the current position, anything else from the end:
      // with 10 bytes, mode 2 and pos -4 lead to 6.
      const int64_t base = mode == 0 ? 0 : mode == 1 ? int64_t(s.at) : int64_t(s.bytes.size());
      // The end itself is a valid position. A refused seek leaves the old one in place.
      if (base + pos < 0 || base + pos > int64_t(s.bytes.size())) return V3_INVALID_ARG;
      s.at = std::size_t(base + pos);
      if (result) *result = int64_t(s.at);
      return V3_OK;
    };
    table.tell = [](void* h, int64_t* pos) -> v3_result {
      *pos = int64_t(of(h).at);
      return V3_OK;
    };
  }
  Stream(const Stream&) = delete;
};

// One parameter's change: one point at frame 0.
struct Queue : Object<v3_param_value_queue> {
  v3_param_id id = 0;
  double value = 0;
  static Queue& of(void* h) { return *static_cast<Queue*>(*static_cast<void**>(h)); }
  Queue() {
    table.get_param_id = [](void* h) { return of(h).id; };
    table.get_point_count = [](void*) -> int32_t { return 1; };
    table.get_point = [](void* h, int32_t i, int32_t* offset, double* value) -> v3_result {
      if (i != 0) return V3_INVALID_ARG;
      *offset = 0;
      *value = of(h).value;
      return V3_OK;
    };
    // Points the plug-in adds (to its output changes) are dropped.
    table.add_point = [](void*, int32_t, double, int32_t* index) -> v3_result {
      if (index) *index = 0;
      return V3_OK;
    };
  }
};

// The block's changes (room for every parameter, made once), or the
// plug-in's own output changes, which are dropped.
struct Changes : Object<v3_param_changes> {
  std::vector<Queue> queues;
  // How many queues the current block uses, from the front. The plug-in sees only these, so the
  // vector keeps its full size from block to block.
  int32_t count = 0;
  static Changes& of(void* h) { return *static_cast<Changes*>(*static_cast<void**>(h)); }
  explicit Changes(std::size_t size) : queues(size) {
    // Each self must hold the address of the element where it finally lies. The vector must
    // therefore not grow or be reassigned later.
    for (auto& q : queues) q.self = &q;
    table.get_param_count = [](void* h) { return of(h).count; };
    table.get_param_data = [](void* h, int32_t i) -> v3_param_value_queue** {
      Changes& c = of(h);
      // Null for an index outside 0..count-1, so a queue left over from an earlier block cannot be
      // reached.
      return i >= 0 && i < c.count ? static_cast<v3_param_value_queue**>(c.queues[std::size_t(i)].handle()) : nullptr;
    };
    // The plug-in's own changes go to one queue that drops them.
    table.add_param_data = [](void* h, v3_param_id*, int32_t* index) -> v3_param_value_queue** {
      if (index) *index = 0;
      return static_cast<v3_param_value_queue**>(of(h).sink.handle());
    };
  }
  Changes(const Changes&) = delete;
  Queue sink;
};

// Owns the loaded library and its factory. The order of release matters: the factory's code lies
// in the library, so it goes first, then ModuleExit runs, and only then is the library closed.
struct Module {
  void* handle = nullptr;
  void* factory = nullptr;
  ~Module() {
    if (factory) vt<v3_plugin_factory_cpp>(factory)->unref(factory);
    if (handle) {
      if (auto exit = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit"))) exit();
      dlclose(handle);
    }
  }
};

class Vst3Effect final : public Effect {
 public:
  Vst3Effect(std::unique_ptr<Module> module, const std::string& path) : module_(std::move(module)) {
    info_.path = path;
    info_.format = "VST3";
    // The order is fixed: create() obtains the interfaces, describe() uses them and activates the
    // buses while the component is still inactive, and setUp() ends by starting it.
    create(path);
    describe();
    setUp(48000, 4096, Precision::bits32);
  }

  ~Vst3Effect() override {
    PluginCall call;
    // Processing ends before anything is released. The processor is only another interface of the
    // component, so it is unreferenced but not terminated.
    stop();
    if (controller_) {
      if (controllerInitialised_) vt<v3_edit_controller_cpp>(controller_)->base.terminate(controller_);
      vt<v3_edit_controller_cpp>(controller_)->unref(controller_);
    }
    if (processor_) vt<v3_audio_processor_cpp>(processor_)->unref(processor_);
    if (component_) {
      vt<v3_component_cpp>(component_)->base.terminate(component_);
      vt<v3_component_cpp>(component_)->unref(component_);
    }
  }

  int latency() override { return int(vt<v3_audio_processor_cpp>(processor_)->proc.get_latency_samples(processor_)); }
  std::optional<double> tailSeconds() override {
    PluginCall call;
    const uint32_t frames = vt<v3_audio_processor_cpp>(processor_)->proc.get_tail_samples(processor_);
    // UINT32_MAX is VST3's value for an endless tail. Otherwise frames become seconds: 96000
    // frames at 48 kHz give 2.0.
    if (frames == UINT32_MAX || !prepared()) return std::nullopt;
    return double(frames) / sampleRate();
  }
  void reset() override {
    PluginCall call;
    // Stopping and starting again keeps the rate, block size and precision of the last setUp(), as
    // setup_processing is not repeated.
    stop();
    start();
  }

 protected:
  void doPrepare(double sampleRate, int maxBlock, Precision precision) override {
    PluginCall call;
    // VST3 allows setup_processing only while the component is inactive. setUp() starts it again;
    // if it throws, the effect stays stopped.
    stop();
    setUp(sampleRate, maxBlock, precision);
  }
  double doParameter(std::size_t index) override {
    PluginCall call;
    return ctrl()->ctrl.get_parameter_normalised(controller_, info_.parameters[index].id);
  }
  void doSetParameter(std::size_t index, double value) override {
    // The value takes the same path as a change sent with audio: runBlock() collects it from
    // pending() and hands it to both controller and processor.
    pending()[index] = value;
    PluginCall call;
    // The float type only selects a template instance here. With no frames no sample is touched,
    // and the sample size comes from symbolicSize_.
    runBlock(static_cast<float**>(nullptr), static_cast<float**>(nullptr), 0);
  }
  std::string doValueText(std::size_t index, double value) override {
    PluginCall call;
    v3_str_128 text{};
    if (ctrl()->ctrl.get_parameter_string_for_value(controller_, info_.parameters[index].id, value, text) != V3_OK) {
      // Without a text from the controller the normalised number itself is shown, 0.25 as "0.25".
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "%g", value);
      return buffer;
    }
    return utf8(text, 128);
  }
  void doProcess(const float* const* inputs, float* const* outputs, int frames) override {
    PluginCall call;
    // The bus structures hold pointers without const, so it is cast away here for the inputs;
    // mapBuses() only stores them.
    runBlock(const_cast<float**>(inputs), const_cast<float**>(outputs), frames);
  }
  void doProcess(const double* const* inputs, double* const* outputs, int frames) override {
    PluginCall call;
    runBlock(const_cast<double**>(inputs), const_cast<double**>(outputs), frames);
  }
  // The component's state, then the controller's, after the component's length (4 bytes, little-endian).
  std::vector<std::uint8_t> doState() override {
    PluginCall call;
    Stream component, controller;
    if (vt<v3_component_cpp>(component_)->comp.get_state(component_, static_cast<v3_bstream**>(component.handle())) !=
        V3_OK)
      throw HostError(info_.name + ": the plug-in could not save its state");
    // With equal pointers the call above has already fetched the state, so the controller's part
    // stays empty.
    if (controller_ != component_) ctrl()->ctrl.get_state(controller_, static_cast<v3_bstream**>(controller.handle()));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(4 + component.bytes.size() + controller.bytes.size());
    const auto n = std::uint32_t(component.bytes.size());
    // A length of 300 is written as 2C 01 00 00, whatever the machine's byte order.
    for (int b = 0; b < 4; ++b) bytes.push_back(std::uint8_t(n >> (8 * b)));
    bytes.insert(bytes.end(), component.bytes.begin(), component.bytes.end());
    bytes.insert(bytes.end(), controller.bytes.begin(), controller.bytes.end());
    return bytes;
  }
  void doSetState(std::span<const std::uint8_t> bytes) override {
    std::uint32_t n = 0;
    for (int b = 0; b < 4 && bytes.size() >= 4; ++b) n |= std::uint32_t(bytes[std::size_t(b)]) << (8 * b);
    // The size is tested first, so the subtraction cannot wrap. A block of 10 bytes may claim at
    // most 6 for the component; the rest is the controller's.
    if (bytes.size() < 4 || n > bytes.size() - 4) throw HostError(info_.name + ": not a state this host saved");
    const std::vector<std::uint8_t> component(bytes.begin() + 4, bytes.begin() + 4 + n);
    const std::vector<std::uint8_t> controller(bytes.begin() + 4 + n, bytes.end());
    PluginCall call;
    // The component's bytes go into two streams because each reader needs its own position,
    // starting at 0.
    Stream forComponent(component), forController(component), own(controller);
    if (vt<v3_component_cpp>(component_)
            ->comp.set_state(component_, static_cast<v3_bstream**>(forComponent.handle())) != V3_OK)
      throw HostError(info_.name + ": the plug-in refused the state");
    // The controller first follows the component's state, then takes its own below, so its own
    // values have the last word. A component that refuses has thrown by now, leaving the
    // controller untouched.
    ctrl()->ctrl.set_component_state(controller_, static_cast<v3_bstream**>(forController.handle()));
    if (controller_ != component_ && !controller.empty())
      ctrl()->ctrl.set_state(controller_, static_cast<v3_bstream**>(own.handle()));
  }
  // runBlock() puts the pending values into the process data of the very block it is about to run.
  bool changesTravelWithBlock() const override { return true; }

  // .vstpreset: "VST3", version 1, the class id in 32 hex digits, the
  // offset of the chunk list (8 bytes); the component's state ("Comp") and
  // the controller's ("Cont"); then "List", the count, and per chunk its id,
  // offset and size (8 bytes each). All little-endian.
  std::vector<std::uint8_t> presetFile() override {
    PluginCall call;
    flushPending();
    Stream component, controller;
    if (comp()->comp.get_state(component_, static_cast<v3_bstream**>(component.handle())) != V3_OK)
      throw HostError(info_.name + ": the plug-in could not save its state");
    if (controller_ != component_) ctrl()->ctrl.get_state(controller_, static_cast<v3_bstream**>(controller.handle()));
    std::vector<std::uint8_t> file = {'V', 'S', 'T', '3'};
    put(file, 1, 4);
    file.insert(file.end(), classHex_.begin(), classHex_.end());
    // This is byte 40 (4 + 4 + 32), where doLoadPresetFile() looks for the offset. The list's
    // place is not known yet, so eight zeros hold the room until the loop below fills them in.
    const std::size_t listAt = file.size();
    put(file, 0, 8);
    const std::uint64_t compAt = file.size();
    file.insert(file.end(), component.bytes.begin(), component.bytes.end());
    const std::uint64_t contAt = file.size();
    file.insert(file.end(), controller.bytes.begin(), controller.bytes.end());
    // With 100 bytes of component state and 20 of controller state, the chunks start at 48 and 148
    // and the list at 168.
    const std::uint64_t list = file.size();
    for (int b = 0; b < 8; ++b) file[listAt + std::size_t(b)] = std::uint8_t(list >> (8 * b));
    file.insert(file.end(), {'L', 'i', 's', 't'});
    // Both entries are always written; a controller that saved nothing gets a "Cont" of size 0.
    put(file, 2, 4);
    for (const auto& [id, at, size] :
         {std::tuple{"Comp", compAt, component.bytes.size()}, std::tuple{"Cont", contAt, controller.bytes.size()}}) {
      file.insert(file.end(), id, id + 4);
      put(file, at, 8);
      put(file, size, 8);
    }
    return file;
  }

  void doLoadPresetFile(std::span<const std::uint8_t> file) override {
    // Does no range check of its own: each caller has to make sure that at + bytes lies within the
    // file.
    auto get = [&](std::size_t at, int bytes) {
      std::uint64_t value = 0;
      for (int b = 0; b < bytes; ++b) value |= std::uint64_t(file[at + std::size_t(b)]) << (8 * b);
      return value;
    };
    const auto bad = [&](const char* why) { return HostError(info_.name + ": not a .vstpreset of it: " + why); };
    // 48 bytes are the whole header, so the fixed reads up to the list offset are in range once
    // this passes.
    if (file.size() < 48 || std::memcmp(file.data(), "VST3", 4) != 0) throw bad("no VST3 header");
    if (!std::equal(classHex_.begin(), classHex_.end(), file.begin() + 8,
                    [](char a, std::uint8_t b) { return std::toupper(a) == std::toupper(b); }))
      throw bad("made for another plug-in class");
    const std::uint64_t list = get(40, 8);
    // Eight bytes must remain for "List" and the count. The file has at least 48, so the
    // subtraction cannot wrap.
    if (list > file.size() - 8 || std::memcmp(file.data() + list, "List", 4) != 0) throw bad("no chunk list");
    const std::uint64_t count = get(std::size_t(list) + 4, 4);
    // An entry takes 20 bytes (4 + 8 + 8). In a file of 216 bytes with its list at 168, (216 - 168
    // - 8) / 20 allows 2.
    if (count > (file.size() - list - 8) / 20) throw bad("a chunk list longer than the file");
    std::vector<std::uint8_t> component, controller;
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::size_t entry = std::size_t(list + 8 + 20 * i);
      const std::uint64_t at = get(entry + 4, 8), size = get(entry + 12, 8);
      // Compared by subtraction, since at + size could overflow 64 bits and seem to fit.
      if (at > file.size() || size > file.size() - at) throw bad("a chunk beyond the file's end");
      const auto from = file.begin() + std::ptrdiff_t(at), to = from + std::ptrdiff_t(size);
      // Chunks with other ids are passed over, and a repeated id replaces the earlier chunk.
      if (std::memcmp(file.data() + entry, "Comp", 4) == 0) component.assign(from, to);
      if (std::memcmp(file.data() + entry, "Cont", 4) == 0) controller.assign(from, to);
    }
    // Rebuilt in the layout of doState(), so that doSetState() does the restoring for both.
    std::vector<std::uint8_t> state;
    state.reserve(4 + component.size() + controller.size());
    const auto n = std::uint32_t(component.size());
    for (int b = 0; b < 4; ++b) state.push_back(std::uint8_t(n >> (8 * b)));
    state.insert(state.end(), component.begin(), component.end());
    state.insert(state.end(), controller.begin(), controller.end());
    doSetState(state);
  }

 private:
  // Appends the lowest size bytes of value, lowest first: put(file, 2, 4) adds 02 00 00 00.
  static void put(std::vector<std::uint8_t>& bytes, std::uint64_t value, int size) {
    for (int b = 0; b < size; ++b) bytes.push_back(std::uint8_t(value >> (8 * b)));
  }

  v3_edit_controller_cpp* ctrl() const { return vt<v3_edit_controller_cpp>(controller_); }
  v3_component_cpp* comp() const { return vt<v3_component_cpp>(component_); }
  v3_audio_processor_cpp* proc() const { return vt<v3_audio_processor_cpp>(processor_); }

  void create(const std::string& path) {
    auto* factory = vt<v3_plugin_factory_cpp>(module_->factory);
    v3_class_info chosen{};
    bool found = false;
    for (int32_t i = 0, n = factory->v1.num_classes(module_->factory); i < n && !found; ++i) {
      v3_class_info c{};
      if (factory->v1.get_class_info(module_->factory, i, &c) == V3_OK &&
          std::strncmp(c.category, "Audio Module Class", sizeof c.category) == 0) {
        chosen = c;
        found = true;
      }
    }
    if (!found) throw HostError(path + ": the VST3 module holds no audio effect");
    // The name is a fixed-size field that may be filled to its last byte, so its length is
    // bounded.
    info_.name = std::string(chosen.name, strnlen(chosen.name, sizeof chosen.name));
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (std::uint8_t byte : chosen.class_id) classHex_ += {kHex[byte >> 4], kHex[byte & 15]};
    info_.id = classHex_;
    info_.presetId = presetIdOf(info_.id);
    v3_factory_info f{};
    if (factory->v1.get_factory_info(module_->factory, &f) == V3_OK)
      info_.vendor = std::string(f.vendor, strnlen(f.vendor, sizeof f.vendor));
    {
      SeededCreation seeded;
      PluginCall call;
      if (factory->v1.create_instance(module_->factory, chosen.class_id, v3_component_iid, &component_) != V3_OK ||
          !component_)
        throw HostError(path + ": the VST3 plug-in could not be created");
      // A component that failed to initialize is only released; terminate() belongs to a
      // successful initialize().
      if (comp()->base.initialize(component_, nullptr) != V3_OK) {
        comp()->unref(component_);
        component_ = nullptr;
        throw HostError(path + ": the VST3 plug-in could not be created");
      }
    }
    PluginCall call;
    if (comp()->query_interface(component_, v3_audio_processor_iid, &processor_) != V3_OK || !processor_)
      throw HostError(path + ": the VST3 plug-in has no audio processor");
    // The component may be its own controller; where it hands out a
    // controller that takes initialize(), that controller is ours to end.
    if (comp()->query_interface(component_, v3_edit_controller_iid, &controller_) == V3_OK && controller_) {
      // A refusal is only recorded here, so that the destructor skips terminate(). A separate
      // controller, below, must accept or the effect does not open.
      controllerInitialised_ = ctrl()->base.initialize(controller_, nullptr) == V3_OK;
    } else {
      controller_ = nullptr;
      v3_tuid id{};
      if (comp()->comp.get_controller_class_id(component_, id) != V3_OK ||
          factory->v1.create_instance(module_->factory, id, v3_edit_controller_iid, &controller_) != V3_OK ||
          !controller_)
        throw HostError(path + ": the VST3 plug-in has no edit controller");
      controllerInitialised_ = ctrl()->base.initialize(controller_, nullptr) == V3_OK;
      if (!controllerInitialised_) throw HostError(path + ": the VST3 plug-in's edit controller could not start");
      // A separate controller knows nothing of the component's initial values, so it is given the
      // component's state. Where the component cannot supply one, the controller keeps its own
      // defaults.
      Stream state;
      if (comp()->comp.get_state(component_, static_cast<v3_bstream**>(state.handle())) == V3_OK) {
        Stream forController(state.bytes);
        ctrl()->ctrl.set_component_state(controller_, static_cast<v3_bstream**>(forController.handle()));
      }
    }
  }

  void describe() {
    PluginCall call;
    for (int32_t direction : {V3_INPUT, V3_OUTPUT}) {
      auto& channels = direction == V3_INPUT ? info_.inputChannels : info_.outputChannels;
      for (int32_t i = 0, n = comp()->comp.get_bus_count(component_, V3_AUDIO, direction); i < n; ++i) {
        v3_bus_info bus{};
        if (comp()->comp.get_bus_info(component_, V3_AUDIO, direction, i, &bus) != V3_OK) continue;
        // One entry per bus: a stereo main input with a mono side input gives {2, 1}, which
        // mapBuses() later uses to divide the channels.
        channels.push_back(bus.channel_count);
        comp()->comp.activate_bus(component_, V3_AUDIO, direction, i, 1);
      }
    }
    info_.offers32 = proc()->proc.can_process_sample_size(processor_, V3_SAMPLE_32) == V3_OK;
    info_.offers64 = proc()->proc.can_process_sample_size(processor_, V3_SAMPLE_64) == V3_OK;
    for (int32_t i = 0, n = ctrl()->ctrl.get_parameter_count(controller_); i < n; ++i) {
      v3_param_info p{};
      // Read-only values are not the host's to set; a program change swaps all the others.
      if (ctrl()->ctrl.get_parameter_info(controller_, i, &p) != V3_OK ||
          (p.flags & (V3_PARAM_READ_ONLY | V3_PARAM_PROGRAM_CHANGE)))
        continue;
      // Skipped parameters leave no gap, so an index into this list can differ from the plug-in's
      // own. Calls to the plug-in therefore use the id.
      info_.parameters.push_back({utf8(p.title, 128), p.param_id, 0.0, 1.0, p.default_normalised_value,
                                  (p.flags & V3_PARAM_CAN_AUTOMATE) != 0});
    }
    // Made once the list is complete: one queue per parameter is enough for a block that changes
    // them all, so runBlock() need not allocate.
    inChanges_ = std::make_unique<Changes>(info_.parameters.size());
    outChanges_ = std::make_unique<Changes>(0);
    inBuses_.resize(info_.inputChannels.size());
    outBuses_.resize(info_.outputChannels.size());
  }

  void setUp(double sampleRate, int maxBlock, Precision precision) {
    v3_process_setup setup{V3_OFFLINE, precision == Precision::bits64 ? V3_SAMPLE_64 : V3_SAMPLE_32, maxBlock,
                           sampleRate};
    if (proc()->proc.setup_processing(processor_, &setup) != V3_OK)
      throw HostError(info_.name + ": the plug-in refused to process at this rate and block size");
    // Kept for blocks without frames, which have no samples to tell the precision by.
    symbolicSize_ = setup.symbolic_sample_size;
    start();
  }

  void start() {
    if (comp()->comp.set_active(component_, 1) != V3_OK) throw HostError(info_.name + ": the plug-in refused to start");
    // Each flag is set after its step, so stop() undoes just what was done, in reverse order, and
    // may be called twice.
    active_ = true;
    proc()->proc.set_processing(processor_, 1);
    processing_ = true;
  }

  void stop() {
    if (processing_) proc()->proc.set_processing(processor_, 0);
    if (active_) comp()->comp.set_active(component_, 0);
    processing_ = active_ = false;
  }

  template <typename Sample>
  void mapBuses(std::vector<v3_audio_bus_buffers>& buses, const std::vector<int>& channels, Sample** data) {
    // The channels of all buses lie in one flat list: with {2, 1} the first bus starts at data + 0
    // and the second at data + 2.
    int at = 0;
    for (std::size_t i = 0; i < buses.size(); ++i) {
      // Cleared for every block, so nothing the plug-in wrote into the structure last time carries
      // over.
      buses[i] = {};
      buses[i].num_channels = channels[i];
      if constexpr (sizeof(Sample) == 8) buses[i].channel_buffers_64 = data ? data + at : nullptr;
      else buses[i].channel_buffers_32 = data ? data + at : nullptr;
      at += channels[i];
    }
  }

  template <typename Sample>
  void runBlock(Sample** inputs, Sample** outputs, int frames) {
    Changes& changes = *inChanges_;
    changes.count = 0;
    auto& values = pending();
    for (std::size_t i = 0; i < values.size(); ++i)
      if (values[i]) {
        // Changes are packed to the front: values pending at 1 and 4 fill queues 0 and 1, and
        // count becomes 2.
        Queue& q = changes.queues[std::size_t(changes.count++)];
        q.id = info_.parameters[i].id;
        q.value = *values[i];
        // The controller is told as well, since doParameter() and doValueText() ask it, not the
        // processor.
        ctrl()->ctrl.set_parameter_normalised(controller_, q.id, q.value);
        // Each change is sent once; the next block carries only what is set after this.
        values[i].reset();
      }
    // A block of no frames serves only to deliver changes, so without any there is nothing to call
    // for.
    if (frames == 0 && changes.count == 0) return;
    mapBuses(inBuses_, info_.inputChannels, inputs);
    mapBuses(outBuses_, info_.outputChannels, outputs);
    v3_process_data data{};
    data.process_mode = V3_OFFLINE;
    data.symbolic_sample_size = frames == 0 ? symbolicSize_ : (sizeof(Sample) == 8 ? V3_SAMPLE_64 : V3_SAMPLE_32);
    data.nframes = frames;
    // An empty block shows the plug-in no buses at all, so it has no channel pointers to follow.
    data.num_input_buses = frames ? int32_t(inBuses_.size()) : 0;
    data.num_output_buses = frames ? int32_t(outBuses_.size()) : 0;
    data.inputs = frames && !inBuses_.empty() ? inBuses_.data() : nullptr;
    data.outputs = frames && !outBuses_.empty() ? outBuses_.data() : nullptr;
    data.input_params = static_cast<v3_param_changes**>(changes.handle());
    data.output_params = static_cast<v3_param_changes**>(outChanges_->handle());
    // A plug-in may refuse an empty block without harm to the caller; only a failure with audio is
    // an error.
    if (proc()->proc.process(processor_, &data) != V3_OK && frames > 0)
      throw HostError(info_.name + ": the plug-in failed to process a block");
  }

  // Declared first, so destroyed last of the members, after the destructor's body has made its
  // final calls into the library.
  std::unique_ptr<Module> module_;
  void* component_ = nullptr;
  void* processor_ = nullptr;
  void* controller_ = nullptr;
  std::unique_ptr<Changes> inChanges_, outChanges_;
  std::vector<v3_audio_bus_buffers> inBuses_, outBuses_;
  int32_t symbolicSize_ = V3_SAMPLE_32;
  bool active_ = false, processing_ = false, controllerInitialised_ = false;
  std::string classHex_;  // the class id's 16 bytes in order, 32 hex digits, as preset files name it
};

// The library inside a bundle: Contents/<arch>-linux/<name>.so.
std::string bundleLibrary(const std::string& path) {
  std::error_code ec;
  // A plain file is taken as the library itself. So is a path that does not exist, which dlopen
  // then reports.
  if (!fs::is_directory(path, ec)) return path;
#if defined(__x86_64__)
  const char* arch = "x86_64-linux";
#elif defined(__aarch64__)
  const char* arch = "aarch64-linux";
#else
  const char* arch = "i386-linux";
#endif
  const fs::path folder = fs::path(path) / "Contents" / arch;
  // On x86_64, /x/Foo.vst3 leads to /x/Foo.vst3/Contents/x86_64-linux/Foo.so.
  const fs::path named = folder / (fs::path(path).stem().string() + ".so");
  if (fs::exists(named, ec)) return named.string();
  // Serves a renamed bundle, and a path ending in a slash, whose stem is empty. The first .so in
  // directory order is taken; a missing folder gives no entries and ends in the error below.
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.path().extension() == ".so") return entry.path().string();
  throw HostError(path + ": a VST3 bundle without a library for this processor (" + folder.string() + ")");
}

}  // namespace

bool isVst3Path(const std::string& text) {
  // Judges the text alone, without touching the disk. One trailing slash is allowed, as bundles
  // are folders; the ending is case-sensitive.
  const std::string trimmed = text.ends_with("/") ? text.substr(0, text.size() - 1) : text;
  return trimmed.ends_with(".vst3");
}

std::unique_ptr<Effect> openVst3(const std::string& path) {
  const std::string library = bundleLibrary(path);
  // Owns the library from dlopen on, so a throw from any later step here closes it again.
  auto module = std::make_unique<Module>();
  {
    PluginCall call;
    // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of processing;
    // RTLD_LOCAL keeps one plug-in's symbols from serving another.
    module->handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module->handle) {
      const char* why = dlerror();
      throw HostError(library + ": cannot load library: " + (why ? why : "unknown error"));
    }
    auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(module->handle, "ModuleEntry"));
    auto getFactory = reinterpret_cast<void* (*)()>(dlsym(module->handle, "GetPluginFactory"));
    // The order counts: ModuleEntry has to succeed, with the library's handle, before the factory
    // is asked for.
    if (!entry || !getFactory || !entry(module->handle) || !(module->factory = getFactory()))
      throw HostError(library + ": not a VST3 module (no usable GetPluginFactory)");
  }
  return std::make_unique<Vst3Effect>(std::move(module), path);
}

}  // namespace solvane::host
