// An LV2 plug-in through lilv: audio ports as declared (one channel each),
// control inputs as parameters in their declared ranges, control outputs
// read and ignored, atom ports given empty sequences. The host gives the
// urid map and unmap, options (sample rate, nominal, minimum and maximum
// block length), bounded block length and the worker; a plug-in that
// requires any other feature is refused with one line naming it. The worker
// runs as the extension allows an offline host to run it: work() at once,
// inside the schedule_work() call, on the thread that processes; its
// responses are kept and delivered after the plug-in's run() (and before the
// next one), then end_run(). So the work takes effect with sample accuracy
// and a render repeats exactly, with no thread of timing in between. The state is lilv's: the port
// values and the plug-in's own properties, as Turtle text; the presets it
// ships load by label or URI. 32-bit only, as
// LV2 is. An instance exists from opening on (48 kHz, 4096-frame blocks) and
// is made anew, carrying its state, for each prepare().
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/port-props/port-props.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <set>

#include "host/Effect.h"
#include "host/FloatingPoint.h"
#include "host/Names.h"
#include "host/PluginLookup.h"
#include "host/Seeding.h"

namespace solvane::host {
namespace {

constexpr std::size_t kAtomBytes = 8192;

// Both feature structs carry `this` as their handle, and a plug-in may keep their addresses, so an
// object of this class must stay where it was made: a copy's structs would still point at the
// first one.
class Urids {
 public:
  Urids() {
    map = {this, [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<Urids*>(h)->id(uri); }};
    unmap = {this, [](LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<Urids*>(h)->uri(id); }};
  }
  // An id is the place in uris_ plus one, because LV2 keeps 0 for "no URID". Entries are only
  // appended, so an id holds for the life of the effect, across the instances made anew. The
  // constructor of Lv2Effect maps Sequence, Chunk and Float first, as 1, 2 and 3; instantiate()
  // then gets 4 for Int and 3 again for Float.
  LV2_URID id(const char* uri) {
    for (std::size_t i = 0; i < uris_.size(); ++i)
      if (uris_[i] == uri) return LV2_URID(i + 1);
    uris_.emplace_back(uri);
    return LV2_URID(uris_.size());
  }
  const char* uri(LV2_URID id) const { return id >= 1 && id <= uris_.size() ? uris_[id - 1].c_str() : nullptr; }
  LV2_URID_Map map{};
  LV2_URID_Unmap unmap{};

 private:
  std::deque<std::string> uris_;  // a deque keeps each string where it is: plug-ins keep unmapped texts
};

struct Port {
  enum Kind { kAudioIn, kAudioOut, kControlIn, kControlOut, kAtomIn, kAtomOut, kOther } kind = kOther;
  std::uint32_t index = 0;
  std::string symbol;
};

std::string text(const LilvNode* node) { return node ? lilv_node_as_string(node) : ""; }

// For nodes that lilv hands over to the caller, such as a plug-in's name; the text is copied
// before the node is freed. A node the world still owns, such as the plug-in's URI, must go
// through text() instead.
std::string takeText(LilvNode* node) {
  std::string value = text(node);
  lilv_node_free(node);
  return value;
}

// Holds one lilv instance and the memory its ports are connected to. Control values live in
// controls_, not in the plug-in, so they outlast an instance and can be read or set between runs;
// the rest of the state moves through capture() and lilv_state_restore(). controls_ and atoms_
// must not be resized once instantiate() has connected ports to addresses inside them.
class Lv2Effect final : public Effect {
 public:
  // The order matters: a plug-in with a feature or port the host cannot serve is refused before it
  // is created, and instantiate() needs the ports and the atom URIDs in place. The world becomes
  // this object's only when the constructor returns; if it throws, no destructor runs and
  // openLv2() frees the world.
  Lv2Effect(LilvWorld* world, const LilvPlugin* plugin) : world_(world), plugin_(plugin) {
    info_.name = takeText(lilv_plugin_get_name(plugin));
    info_.vendor = takeText(lilv_plugin_get_author_name(plugin));
    info_.format = "LV2";
    info_.path = text(lilv_plugin_get_uri(plugin));
    info_.id = info_.path;
    info_.presetId = presetIdOf(info_.id);
    info_.version = version();
    refuseUnknownFeatures();
    describePorts();
    atomSequence_ = urids_.id(LV2_ATOM__Sequence);
    atomChunk_ = urids_.id(LV2_ATOM__Chunk);
    atomFloat_ = urids_.id(LV2_ATOM__Float);
    instantiate(48000, 4096);
  }

  ~Lv2Effect() override {
    free();
    lilv_world_free(world_);
  }

  int latency() override { return 0; }
  std::optional<double> tailSeconds() override { return std::nullopt; }

  void reset() override {
    PluginCall call;
    lilv_instance_deactivate(instance_);
    lilv_instance_activate(instance_);
  }

  std::vector<std::string> presetNames() override {
    std::vector<std::string> names;
    for (const auto& [label, uri] : presets()) names.push_back(label);
    return names;
  }

 protected:
  // An LV2 instance gets its sample rate and block length when it is created, so a change takes a
  // new one. The state has to be captured before free(), while there is still an instance to ask.
  void doPrepare(double sampleRate, int maxBlock, Precision) override {
    LilvState* state = capture();
    free();
    instantiate(sampleRate, maxBlock);
    if (state) {
      PluginCall call;
      lilv_state_restore(state, instance_, setPortValue, this, 0, features_.data());
      lilv_state_free(state);
    }
  }
  // `index` counts the parameters, while controls_ is laid out by port. With audio in at port 0,
  // audio out at port 1 and a control input at port 2, parameter 0 goes through controlPorts_[0] =
  // 2 to controls_[2].
  double doParameter(std::size_t index) override { return controls_[controlPorts_[index]]; }
  void doSetParameter(std::size_t index, double value) override {
    controls_[controlPorts_[index]] = static_cast<float>(value);
  }
  std::string doValueText(std::size_t, double value) override {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
  }
  // The audio buffers may differ from call to call, so their ports are connected anew; `in` and
  // `out` count audio ports in port order, the order in which describePorts() filled the channel
  // lists. Atom ports keep their buffers, but their headers are written again before the run, as a
  // plug-in overwrites the header of an output.
  void doProcess(const float* const* inputs, float* const* outputs, int frames) override {
    std::size_t in = 0, out = 0;
    for (const Port& p : ports_) {
      if (p.kind == Port::kAudioIn) lilv_instance_connect_port(instance_, p.index, const_cast<float*>(inputs[in++]));
      if (p.kind == Port::kAudioOut) lilv_instance_connect_port(instance_, p.index, outputs[out++]);
      if (p.kind == Port::kAtomIn) emptySequence(p.index, 0);
      if (p.kind == Port::kAtomOut) emptySequence(p.index, kAtomBytes - sizeof(LV2_Atom));
    }
    PluginCall call;
    // Picks up answers to work scheduled outside a run, as during a state restore, and those the
    // round limit left over. The call after run() then brings the answers to this block's own
    // work, and end_run() comes last.
    deliverResponses();
    lilv_instance_run(instance_, std::uint32_t(frames));
    deliverResponses();
    if (worker_ && worker_->end_run) worker_->end_run(lilv_instance_get_handle(instance_));
  }
  void doProcess(const double* const*, double* const*, int) override {
    throw HostError(info_.name + ": the plug-in has no 64-bit processing");
  }
  std::vector<std::uint8_t> doState() override {
    LilvState* state = capture();
    if (!state) throw HostError(info_.name + ": the plug-in could not save its state");
    char* turtle = lilv_state_to_string(world_, &urids_.map, &urids_.unmap, state, "urn:solvane:state", nullptr);
    lilv_state_free(state);
    if (!turtle) throw HostError(info_.name + ": the plug-in could not save its state");
    std::vector<std::uint8_t> bytes(turtle, turtle + std::strlen(turtle));
    lilv_free(turtle);
    return bytes;
  }
  void doSetState(std::span<const std::uint8_t> bytes) override {
    const std::string turtle(bytes.begin(), bytes.end());
    LilvState* state = lilv_state_new_from_string(world_, &urids_.map, turtle.c_str());
    if (!state) throw HostError(info_.name + ": not a state this host saved");
    PluginCall call;
    lilv_state_restore(state, instance_, setPortValue, this, 0, features_.data());
    lilv_state_free(state);
  }

  // The first preset that fits wins. A URI has to be given exactly, a label only by its letters
  // and digits: "warm-pad" loads "Warm Pad". The result is false when none fits; one that fits but
  // yields no state throws.
  bool doLoadPreset(const std::string& labelOrUri) override {
    for (const auto& [label, uri] : presets()) {
      if (labelOrUri != uri && nameKey(labelOrUri) != nameKey(label)) continue;
      LilvNode* node = lilv_new_uri(world_, uri.c_str());
      LilvState* state = lilv_state_new_from_world(world_, &urids_.map, node);
      lilv_node_free(node);
      if (!state) throw HostError(info_.name + ": the preset \"" + label + "\" cannot be read");
      PluginCall call;
      lilv_state_restore(state, instance_, setPortValue, this, 0, features_.data());
      lilv_state_free(state);
      return true;
    }
    return false;
  }

 private:
  // The plug-in's presets as (label, URI), their data loaded.
  std::vector<std::pair<std::string, std::string>> presets() {
    std::vector<std::pair<std::string, std::string>> found;
    LilvNode* presetClass = lilv_new_uri(world_, LV2_PRESETS__Preset);
    LilvNode* labelPredicate = lilv_new_uri(world_, LILV_NS_RDFS "label");
    LilvNodes* related = lilv_plugin_get_related(plugin_, presetClass);
    LILV_FOREACH(nodes, i, related) {
      const LilvNode* preset = lilv_nodes_get(related, i);
      // The plug-in's data names its presets but may leave their content in files of their own.
      // Without this load, the label below and the state that doLoadPreset() reads from the world
      // might not be found.
      lilv_world_load_resource(world_, preset);
      LilvNodes* labels = lilv_world_find_nodes(world_, preset, labelPredicate, nullptr);
      const std::string uri = text(preset);
      found.emplace_back(labels && lilv_nodes_size(labels) ? text(lilv_nodes_get_first(labels)) : uri, uri);
      lilv_nodes_free(labels);
    }
    lilv_nodes_free(related);
    lilv_node_free(labelPredicate);
    lilv_node_free(presetClass);
    return found;
  }

  std::string version() const {
    auto number = [this](const char* uri) {
      LilvNode* predicate = lilv_new_uri(world_, uri);
      LilvNodes* values = lilv_plugin_get_value(plugin_, predicate);
      lilv_node_free(predicate);
      const int value = values && lilv_nodes_size(values) ? lilv_node_as_int(lilv_nodes_get_first(values)) : 0;
      lilv_nodes_free(values);
      return value;
    };
    return std::to_string(number(LV2_CORE__minorVersion)) + "." + std::to_string(number(LV2_CORE__microVersion));
  }

  void refuseUnknownFeatures() const {
    static const std::set<std::string> kOffered = {
        LV2_URID__map,           LV2_URID__unmap,  LV2_OPTIONS__options,    LV2_BUF_SIZE__boundedBlockLength,
        LV2_CORE__inPlaceBroken, LV2_CORE__isLive, LV2_CORE__hardRTCapable, LV2_WORKER__schedule};
    LilvNodes* required = lilv_plugin_get_required_features(plugin_);
    std::string missing;
    LILV_FOREACH(nodes, i, required) {
      const std::string uri = text(lilv_nodes_get(required, i));
      if (!kOffered.count(uri)) missing += (missing.empty() ? "" : ", ") + uri;
    }
    lilv_nodes_free(required);
    if (!missing.empty())
      throw HostError(info_.name + ": the plug-in requires " + missing + ", which this host does not provide");
  }

  void describePorts() {
    const std::uint32_t count = lilv_plugin_get_num_ports(plugin_);
    std::vector<float> low(count), high(count), defaults(count);
    lilv_plugin_get_port_ranges_float(plugin_, low.data(), high.data(), defaults.data());
    LilvNode* audio = lilv_new_uri(world_, LILV_URI_AUDIO_PORT);
    LilvNode* control = lilv_new_uri(world_, LILV_URI_CONTROL_PORT);
    LilvNode* atom = lilv_new_uri(world_, LV2_ATOM__AtomPort);
    LilvNode* input = lilv_new_uri(world_, LILV_URI_INPUT_PORT);
    LilvNode* optional = lilv_new_uri(world_, LV2_CORE__connectionOptional);
    LilvNode* notAutomatic = lilv_new_uri(world_, LV2_PORT_PROPS__notAutomatic);
    controls_.assign(count, 0.0f);
    atoms_.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, i);
      Port p;
      p.index = i;
      p.symbol = text(lilv_port_get_symbol(plugin_, port));
      const bool in = lilv_port_is_a(plugin_, port, input);
      if (lilv_port_is_a(plugin_, port, audio)) {
        p.kind = in ? Port::kAudioIn : Port::kAudioOut;
        (in ? info_.inputChannels : info_.outputChannels).push_back(1);
      } else if (lilv_port_is_a(plugin_, port, control)) {
        p.kind = in ? Port::kControlIn : Port::kControlOut;
        // lilv gives NaN for a bound or default that is not declared. The minimum then becomes 0,
        // the maximum 1 and the default the minimum: a port that declares only a maximum of 5 gets
        // the range 0 to 5 and starts at 0.
        const double lo = std::isfinite(low[i]) ? low[i] : 0.0, hi = std::isfinite(high[i]) ? high[i] : 1.0;
        const double def = std::isfinite(defaults[i]) ? defaults[i] : lo;
        controls_[i] = float(def);
        if (in) {
          info_.parameters.push_back({takeText(lilv_port_get_name(plugin_, port)), i, lo, hi, def,
                                      !lilv_port_has_property(plugin_, port, notAutomatic)});
          controlPorts_.push_back(i);
        }
      } else if (lilv_port_is_a(plugin_, port, atom)) {
        p.kind = in ? Port::kAtomIn : Port::kAtomOut;
        atoms_[i].resize(kAtomBytes / sizeof(std::uint64_t));
      } else if (!lilv_port_has_property(plugin_, port, optional)) {
        throw HostError(info_.name + ": port " + p.symbol + " is of a kind this host does not connect");
      }
      ports_.push_back(p);
    }
    for (LilvNode* n : {audio, control, atom, input, optional, notAutomatic}) lilv_node_free(n);
  }

  // Writes the header an atom port needs before run(). Capacity 0 makes an input with no events: a
  // Sequence whose size of 8 counts just the unit and pad fields of its body. An output gets type
  // Chunk and, as its size, the 8192 - 8 = 8184 bytes it may fill after the atom header; the
  // plug-in replaces both with what it writes.
  void emptySequence(std::uint32_t index, std::uint32_t capacity) {
    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(atoms_[index].data());
    sequence->atom.size = capacity ? capacity : sizeof(LV2_Atom_Sequence_Body);
    sequence->atom.type = capacity ? atomChunk_ : atomSequence_;
    sequence->body.unit = 0;
    sequence->body.pad = 0;
  }

  // Builds all it passes from members, since the plug-in may keep the pointers: options_ points at
  // rate_, maxBlock_ and minBlock_, featureList_ at options_, and features_ at featureList_. Each
  // is filled before the next takes its address. A previous instance must have gone through free()
  // first, as instance_ is simply overwritten.
  void instantiate(double sampleRate, int maxBlock) {
    rate_ = float(sampleRate);
    maxBlock_ = maxBlock;
    minBlock_ = 1;
    const LV2_URID intType = urids_.id(LV2_ATOM__Int), floatType = urids_.id(LV2_ATOM__Float);
    options_ = {
        {LV2_OPTIONS_INSTANCE, 0, urids_.id(LV2_BUF_SIZE__maxBlockLength), sizeof(int), intType, &maxBlock_},
        {LV2_OPTIONS_INSTANCE, 0, urids_.id(LV2_BUF_SIZE__minBlockLength), sizeof(int), intType, &minBlock_},
        {LV2_OPTIONS_INSTANCE, 0, urids_.id(LV2_BUF_SIZE__nominalBlockLength), sizeof(int), intType, &maxBlock_},
        {LV2_OPTIONS_INSTANCE, 0, urids_.id(LV2_PARAMETERS__sampleRate), sizeof(float), floatType, &rate_},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    featureList_ = {{LV2_URID__map, &urids_.map},
                    {LV2_URID__unmap, &urids_.unmap},
                    {LV2_OPTIONS__options, options_.data()},
                    {LV2_BUF_SIZE__boundedBlockLength, nullptr},
                    {LV2_WORKER__schedule, &schedule_}};
    // The pointers are taken only when featureList_ is complete, because refilling it could move
    // its elements. The null that closes features_ marks the end of the list for its readers, as
    // the zeroed option above does for options_.
    features_.clear();
    for (auto& f : featureList_) features_.push_back(&f);
    features_.push_back(nullptr);
    {
      SeededCreation seeded;
      PluginCall call;
      instance_ = lilv_plugin_instantiate(plugin_, sampleRate, features_.data());
    }
    if (!instance_) throw HostError(info_.name + ": the plug-in could not be created");
    PluginCall call;
    worker_ =
        static_cast<const LV2_Worker_Interface*>(lilv_instance_get_extension_data(instance_, LV2_WORKER__interface));
    for (const Port& p : ports_) {
      if (p.kind == Port::kControlIn || p.kind == Port::kControlOut)
        lilv_instance_connect_port(instance_, p.index, &controls_[p.index]);
      if (p.kind == Port::kAtomIn || p.kind == Port::kAtomOut) {
        emptySequence(p.index, p.kind == Port::kAtomOut ? kAtomBytes - sizeof(LV2_Atom) : 0);
        lilv_instance_connect_port(instance_, p.index, atoms_[p.index].data());
      }
    }
    lilv_instance_activate(instance_);
  }

  // Does nothing without an instance, so the destructor may call it after a doPrepare() that
  // failed to create one. worker_ is cleared too, as it points into the plug-in being released.
  void free() {
    if (!instance_) return;
    PluginCall call;
    lilv_instance_deactivate(instance_);
    lilv_instance_free(instance_);
    instance_ = nullptr;
    worker_ = nullptr;
    responses_.clear();  // answers to this instance, not to the next
  }

  // Control values are read from controls_ through getPortValue(), so they include settings made
  // since the last run. The caller owns the result and frees it with lilv_state_free(); null means
  // there was no instance or lilv made no state.
  LilvState* capture() {
    if (!instance_) return nullptr;
    PluginCall call;
    return lilv_state_new_from_instance(plugin_, instance_, &urids_.map, nullptr, nullptr, nullptr, nullptr,
                                        getPortValue, this, LV2_State_Flags(LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE),
                                        features_.data());
  }

  // The worker (see the top of the file). A message that does not fit the
  // space kept for responses is refused, as the extension lets a host do.
  static LV2_Worker_Status scheduleWork(LV2_Worker_Schedule_Handle self, std::uint32_t size, const void* data) {
    auto& e = *static_cast<Lv2Effect*>(self);
    if (!e.worker_ || !e.worker_->work || !e.instance_) return LV2_WORKER_ERR_UNKNOWN;
    return e.worker_->work(lilv_instance_get_handle(e.instance_), respond, self, size, data);
  }
  static LV2_Worker_Status respond(LV2_Worker_Respond_Handle self, std::uint32_t size, const void* data) {
    auto& e = *static_cast<Lv2Effect*>(self);
    std::vector<std::uint8_t>& queue = e.responses_;
    // The first test keeps the subtraction in the second from wrapping below zero. With 65536
    // bytes free, a response of 65532 fits, as its 4-byte size fills the rest, and one of 65533 is
    // refused. Staying within the capacity also keeps the inserts below from reallocating.
    if (size > queue.capacity() - queue.size() || queue.capacity() - queue.size() - size < sizeof size)
      return LV2_WORKER_ERR_NO_SPACE;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    queue.insert(queue.end(), reinterpret_cast<const std::uint8_t*>(&size),
                 reinterpret_cast<const std::uint8_t*>(&size) + sizeof size);
    if (size) queue.insert(queue.end(), bytes, bytes + size);
    return LV2_WORKER_SUCCESS;
  }
  // Delivers the responses kept so far, in order. A response may schedule
  // more work, whose responses come in the next round.
  void deliverResponses() {
    const LV2_Handle handle = lilv_instance_get_handle(instance_);
    // A plug-in whose responses keep scheduling more work could hold this loop for good, hence the
    // limit of 16 rounds; what is left waits in responses_ for the next call.
    for (int round = 0; !responses_.empty() && round < 16; ++round) {
      // Responses that arrive during this round go to the other vector, so the one being walked
      // does not change. Both keep their reserved space through the swap and the clear().
      delivering_.swap(responses_);
      for (std::size_t at = 0; at + sizeof(std::uint32_t) <= delivering_.size();) {
        std::uint32_t size;
        // The sizes need not be aligned: a 5-byte response takes 4 + 5 = 9 bytes, so the next size
        // starts at offset 9. Hence memcpy rather than a cast.
        std::memcpy(&size, delivering_.data() + at, sizeof size);
        at += sizeof size;
        if (worker_ && worker_->work_response) worker_->work_response(handle, size, delivering_.data() + at);
        at += size;
      }
      delivering_.clear();
    }
  }

  // lilv calls this for the ports while capture() makes a state. The pointer leads straight into
  // controls_; a symbol that is no control input gets null, with size and type 0.
  static const void* getPortValue(const char* symbol, void* self, std::uint32_t* size, std::uint32_t* type) {
    auto& e = *static_cast<Lv2Effect*>(self);
    for (const Port& p : e.ports_)
      if (p.kind == Port::kControlIn && p.symbol == symbol) {
        *size = sizeof(float);
        *type = e.atomFloat_;
        return &e.controls_[p.index];
      }
    *size = *type = 0;
    return nullptr;
  }

  static void setPortValue(const char* symbol, void* self, const void* value, std::uint32_t size, std::uint32_t type) {
    auto& e = *static_cast<Lv2Effect*>(self);
    if (type != e.atomFloat_ || size != sizeof(float)) return;
    for (const Port& p : e.ports_)
      if (p.kind == Port::kControlIn && p.symbol == symbol) std::memcpy(&e.controls_[p.index], value, sizeof(float));
  }

  LilvWorld* world_;
  const LilvPlugin* plugin_;
  LilvInstance* instance_ = nullptr;
  Urids urids_;
  std::vector<Port> ports_;
  std::vector<float> controls_;  // by port index
  std::vector<std::uint32_t> controlPorts_;
  std::vector<std::vector<std::uint64_t>> atoms_;  // by port index; 8-byte aligned
  LV2_URID atomSequence_ = 0, atomChunk_ = 0, atomFloat_ = 0;
  float rate_ = 48000;
  int maxBlock_ = 4096, minBlock_ = 1;
  std::vector<LV2_Options_Option> options_;
  std::vector<LV2_Feature> featureList_;
  std::vector<const LV2_Feature*> features_;
  const LV2_Worker_Interface* worker_ = nullptr;
  LV2_Worker_Schedule schedule_{this, scheduleWork};
  // Responses waiting for delivery: each its size (4 bytes) and its bytes. The
  // space is kept from the start, so that a response never allocates.
  static constexpr std::size_t kResponseBytes = 1 << 16;
  std::vector<std::uint8_t> responses_ = reserved(), delivering_ = reserved();
  static std::vector<std::uint8_t> reserved() {
    std::vector<std::uint8_t> v;
    v.reserve(kResponseBytes);
    return v;
  }
};

}  // namespace

// A folder counts by its name alone, and its content is not read. Other text counts if it looks
// like a URI, with "://" in it or "urn:" in front; a plain plug-in name or a file path such as
// "/opt/amp.so" does not.
bool isLv2Reference(const std::string& text) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_directory(text, ec)) return text.ends_with(".lv2") || text.ends_with(".lv2/");
  return text.find("://") != std::string::npos || text.starts_with("urn:");
}

namespace {

// Every bundle in the LV2 folders the plug-in search uses (LV2_PATH, then the
// usual folders), so that a URI that `list` shows opens here.
void loadSearchFolders(LilvWorld* world) {
  namespace fs = std::filesystem;
  for (const auto& folder : searchFolders()) {
    if (folder.format->name != "LV2") continue;
    std::error_code ec;
    std::vector<fs::path> bundles;
    for (fs::directory_iterator it(folder.path, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().extension() == ".lv2" && it->is_directory(ec)) bundles.push_back(it->path());
    std::sort(bundles.begin(), bundles.end());
    for (const auto& bundle : bundles) {
      // A bundle's URI has to end in a slash, as relative URIs in its manifest are resolved
      // against it.
      LilvNode* uri = lilv_new_file_uri(world, nullptr, (bundle.string() + "/").c_str());
      lilv_world_load_bundle(world, uri);
      lilv_node_free(uri);
    }
  }
}

}  // namespace

// Loads just this bundle into a world of its own and copies the URIs before that world is freed.
// The path is made absolute and normal first, so that the file URI built from it can equal the one
// lilv keeps for the bundle's plug-ins. A bundle with none gives an empty list.
std::vector<std::string> lv2Plugins(const std::string& bundle) {
  namespace fs = std::filesystem;
  LilvWorld* world = lilv_world_new();
  const std::string folder = fs::absolute(bundle).lexically_normal().string();
  LilvNode* uri = lilv_new_file_uri(world, nullptr, (folder.ends_with("/") ? folder : folder + "/").c_str());
  lilv_world_load_bundle(world, uri);
  std::vector<std::string> found;
  const LilvPlugins* plugins = lilv_world_get_all_plugins(world);
  LILV_FOREACH(plugins, i, plugins) {
    const LilvPlugin* p = lilv_plugins_get(plugins, i);
    if (lilv_node_equals(lilv_plugin_get_bundle_uri(p), uri)) found.push_back(text(lilv_plugin_get_uri(p)));
  }
  lilv_node_free(uri);
  lilv_world_free(world);
  return found;
}

// A folder is loaded alone and its first plug-in taken; other text needs the bundles of the search
// folders, then is tried as a URI and after that as a name. The world passes to the effect on
// success and is freed here when nothing is found or the constructor throws.
std::unique_ptr<Effect> openLv2(const std::string& text) {
  namespace fs = std::filesystem;
  LilvWorld* world = lilv_world_new();
  const LilvPlugin* found = nullptr;
  std::error_code ec;
  if (fs::is_directory(text, ec)) {
    const std::string folder = fs::absolute(text).lexically_normal().string();
    LilvNode* bundle = lilv_new_file_uri(world, nullptr, (folder.ends_with("/") ? folder : folder + "/").c_str());
    lilv_world_load_bundle(world, bundle);
    const LilvPlugins* plugins = lilv_world_get_all_plugins(world);
    LILV_FOREACH(plugins, i, plugins) {
      const LilvPlugin* p = lilv_plugins_get(plugins, i);
      if (!found && lilv_node_equals(lilv_plugin_get_bundle_uri(p), bundle)) found = p;
    }
    lilv_node_free(bundle);
  } else {
    loadSearchFolders(world);
    const LilvPlugins* plugins = lilv_world_get_all_plugins(world);
    LilvNode* uri = lilv_new_uri(world, text.c_str());
    found = lilv_plugins_get_by_uri(plugins, uri);
    lilv_node_free(uri);
    const std::string key = nameKey(text);
    LILV_FOREACH(plugins, i, plugins) {
      const LilvPlugin* p = lilv_plugins_get(plugins, i);
      if (!found && !key.empty() && nameKey(takeText(lilv_plugin_get_name(p))) == key) found = p;
    }
  }
  if (!found) {
    lilv_world_free(world);
    throw HostError(text + ": no LV2 plug-in of that bundle, URI or name (searched $LV2_PATH and the usual folders)");
  }
  try {
    return std::make_unique<Lv2Effect>(world, found);
  } catch (...) {
    lilv_world_free(world);
    throw;
  }
}

}  // namespace solvane::host
