// Coverage-guided fuzzing of the CLAP and VST3 modules where a host hands
// them arbitrary data: parameter events and calls with any id, size and value,
// process calls without buffers or frames, and saved states of any length
// and content. Beside crashes and undefined behaviour it checks a model of
// the values: only well-formed events and states that decode by the layout
// rules (docs/state.md) change them.
//
// Input layout: byte 0 chooses the module (even: CLAP, odd: VST3); then each
// action is one byte (action % kActions) and its arguments. An exhausted
// input reads as zeros.
#include <dlfcn.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ByteReader.h"
#include "clap/entry.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/plugin-factory.h"
#include "plugin/SolvaneInfo.h"
#include "tests/formats/ClapTestHost.h"
#include "travesty/bstream.h"
#include "travesty/component.h"
#include "travesty/factory.h"

namespace {

using fuzzing::Bytes;
// The table's size sets the length of Values, the block size that holds accepts and the boundary
// between known and unknown ids.
constexpr int kParams = solvane::info::kNumParams;
using Values = std::array<float, kParams>;

// Checks through abort rather than assert, so they also run in builds with NDEBUG, and the fuzzer
// keeps the input that led there.
void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "model check failed: %s\n", what);
    std::abort();
  }
}

// A NaN never equals itself, so two NaNs are matched separately, whatever their bits. Plain
// equality also makes 0.0 and -0.0 the same.
bool same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Infinities end at 0 or 1. A NaN fails both comparisons and comes out unchanged, so a state can
// put a NaN into the model.
float clamped(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

// Builds the bits from the lowest byte up, so the result does not depend on the machine's byte
// order. The caller must have made sure that four bytes exist from `at`.
float floatAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  std::uint32_t bits = 0;
  for (int b = 0; b < 4; ++b) bits |= std::uint32_t{bytes[at + b]} << (8 * b);
  return std::bit_cast<float>(bits);
}

unsigned u16At(const std::vector<std::uint8_t>& bytes, std::size_t at) { return bytes[at] | bytes[at + 1] << 8; }

Values defaults();

// What a state restores by the layout rules: the 24-byte block of 1.0 (six
// values alone), or "SLVS", the layout version and the count of values, then
// the values (version 1: nothing after them; later versions: anything), at
// most 4096 bytes. Parameters the block lacks take their defaults.
bool restores(const std::vector<std::uint8_t>& bytes, Values& v) {
  // The limit comes before either layout is tried, so a marked block with a fitting count is
  // refused too once it is longer.
  if (bytes.size() > 4096) return false;
  std::size_t at = 0, count = 0;
  // The marker is tested before the bare size. A 24-byte block that starts with "SLVS", version 1
  // and count 4 is therefore read as marked: 8 + 4 * 4 = 24, four values, and defaults for the
  // parameters after them.
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), "SLVS", 4) == 0) {
    const unsigned version = u16At(bytes, 4);
    count = u16At(bytes, 6);
    at = 8;
    // A 16-bit count keeps this at 262148 or less, so it cannot overflow. With count 6 it is 32:
    // version 1 needs exactly 32 bytes, version 2 accepts 32 or more.
    const std::size_t end = at + 4 * count;
    if (version == 0 || count == 0 || bytes.size() < end || (version == 1 && bytes.size() != end)) return false;
  } else if (bytes.size() == 24) {
    count = 6;
  } else {
    return false;
  }
  // Each rejection has returned by now, so v is either filled completely or left alone.
  const Values fallback = defaults();
  // Runs over the parameters, not over the count: values beyond the table are ignored, and i <
  // count keeps floatAt inside the size checked above.
  for (std::size_t i = 0; i < static_cast<std::size_t>(kParams); ++i)
    v[i] = i < count ? clamped(floatAt(bytes, at + 4 * i)) : fallback[i];
  return true;
}

// A saved state is this build's block and holds the model's values (a NaN as
// any NaN: the VST3 module passes values through DPF's text, which keeps no
// NaN's bits).
bool holds(const std::vector<std::uint8_t>& bytes, const Values& v) {
  // The exact size comes first because the marker, header and value reads below rely on it.
  if (bytes.size() != 8 + 4 * static_cast<std::size_t>(kParams)) return false;
  if (std::memcmp(bytes.data(), "SLVS", 4) != 0 || u16At(bytes, 4) != 1 || u16At(bytes, 6) != kParams) return false;
  for (int i = 0; i < kParams; ++i)
    if (!same(floatAt(bytes, 8 + 4 * static_cast<std::size_t>(i)), v[i])) return false;
  return true;
}

// A state of any length, mostly near 24 bytes, or marked with a version and
// a count and followed by about as many values.
std::vector<std::uint8_t> someState(Bytes& in) {
  // The first byte picks the form and its details. From 128 to 219 it gives 20 to 28 raw bytes,
  // from 220 up 28 to 63. Below 128 it gives a marked block of version 0 to 2; for example 4 gives
  // version 1, and a count byte of 6 with a length byte of 24 then makes a complete 32-byte block.
  const std::uint8_t n = in.u8();
  if (n >= 128) return in.take(n < 220 ? 20 + n % 9 : n % 64);
  std::vector<std::uint8_t> bytes = {
      'S', 'L', 'V', 'S', static_cast<std::uint8_t>(n % 3), 0, static_cast<std::uint8_t>(in.u8() % 10), 0};
  // The length is drawn independently of the count, so blocks come out too short, exact or too
  // long. Up to 47 bytes leave room for the largest count, 9, which needs 36.
  const std::vector<std::uint8_t> rest = in.take(in.u8() % 48);
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  return bytes;
}

Values defaults() {
  Values v{};
  for (int i = 0; i < kParams; ++i) v[i] = solvane::info::kParameters[i].defaultValue;
  return v;
}

// Opens both modules and initialises them before anything asks for a factory. RTLD_LOCAL keeps the
// symbols of one module from resolving those of the other. Nothing here unloads them; the
// instances of every input share them.
struct Modules {
  void* clap = dlopen(SOLVANE_CLAP_PATH, RTLD_NOW | RTLD_LOCAL);
  void* vst3 = dlopen(SOLVANE_VST3_PATH, RTLD_NOW | RTLD_LOCAL);
  const clap_plugin_entry_t* entry = nullptr;
  void* factory = nullptr;
  Modules() {
    require(clap && vst3, "modules load");
    entry = static_cast<const clap_plugin_entry_t*>(dlsym(clap, "clap_entry"));
    require(entry && entry->init(SOLVANE_CLAP_PATH), "CLAP entry");
    auto moduleEntry = reinterpret_cast<bool (*)(void*)>(dlsym(vst3, "ModuleEntry"));
    auto getFactory = reinterpret_cast<const void* (*)()>(dlsym(vst3, "GetPluginFactory"));
    // The && chain calls ModuleEntry only once both symbols are found, and getFactory runs only
    // after it has succeeded.
    require(moduleEntry && getFactory && moduleEntry(vst3), "VST3 entry");
    factory = const_cast<void*>(getFactory());
  }
};

class ClapRun {
 public:
  // The order is the one CLAP prescribes: create, init, ask for extensions, activate. Each run has
  // its own instance, so the model can start from the defaults.
  explicit ClapRun(const Modules& m) {
    auto* f = static_cast<const clap_plugin_factory_t*>(m.entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    plugin_ = f->create_plugin(f, &formatstest::kClapTestHost, solvane::info::kClapId);
    require(plugin_ && plugin_->init(plugin_), "CLAP plug-in");
    params_ = static_cast<const clap_plugin_params_t*>(plugin_->get_extension(plugin_, CLAP_EXT_PARAMS));
    state_ = static_cast<const clap_plugin_state_t*>(plugin_->get_extension(plugin_, CLAP_EXT_STATE));
    // The largest block announced here, 512 frames, must cover the frame counts process draws. A
    // refused activation is no failure: active_ then sends all blocks to flush.
    active_ = plugin_->activate(plugin_, 44100, 1, 512);
  }
  ~ClapRun() {
    if (active_) plugin_->deactivate(plugin_);
    plugin_->destroy(plugin_);
  }

  static constexpr int kActions = 4;
  // Whatever the action, checkValues follows, so a wrong value is reported at the step that caused
  // it.
  void step(Bytes& in) {
    switch (in.u8() % kActions) {
      case 0: process(in); break;
      case 1: {
        const auto bytes = someState(in);
        // Decodes into a copy, so the model moves only when the block decodes. The plug-in must
        // agree in both directions: accepting a bad block fails as much as refusing a good one.
        Values next = model_;
        const bool decodes = restores(bytes, next);
        require(load(bytes) == decodes, "a state restores exactly when it decodes");
        if (decodes) model_ = next;
        break;
      }
      case 2: require(holds(save(), model_), "the saved state holds the values"); break;
      case 3: {
        // Mostly 0 to 9, close to the table's end, otherwise any 32-bit id. The id is unsigned, so
        // the single comparison below covers the whole range.
        const clap_id id = in.u8() < 200 ? in.u8() % 10 : in.u32();
        double v = 0.0;
        char text[32] = {};
        const bool known = id < kParams;
        clap_param_info_t info{};
        require(params_->get_info(plugin_, id, &info) == known, "parameter info for table ids only");
        require(params_->get_value(plugin_, id, &v) == known, "values for table ids only");
        // Text conversions are run for unknown ids too and their results are not compared. The
        // capacity of 1 to 32 never exceeds the array.
        params_->value_to_text(plugin_, id, in.value(), text, in.u8() % 32 + 1);
        const std::string typed = in.text(16);
        params_->text_to_value(plugin_, id, typed.c_str(), &v);
        break;
      }
    }
    checkValues();
  }

 private:
  // A block of events of every kind, with or without buffers and frames.
  void process(Bytes& in) {
    const int count = in.u8() % 8;
    // Sized once and never grown, because the list below keeps pointers to the headers inside
    // these elements.
    std::vector<clap_event_param_value_t> events(count);
    std::vector<const clap_event_header_t*> list;
    for (auto& e : events) {
      e = {};
      const std::uint8_t kind = in.u8();
      // The braces evaluate left to right, which fixes the order of the input bytes. A kind below
      // 200 is a core parameter value, 200 to 219 a core event of type 0 to 15, and from 220 the
      // space is drawn as well. Times are arbitrary and need not ascend.
      e.header = {sizeof e, in.u8(), static_cast<std::uint16_t>(kind < 220 ? CLAP_CORE_EVENT_SPACE_ID : in.u8()),
                  static_cast<std::uint16_t>(kind < 200 ? CLAP_EVENT_PARAM_VALUE : in.u8() % 16), 0};
      // The drawn size can happen to be the right one, so the model compares the size instead of
      // relying on kind.
      if (kind % 17 == 0) e.header.size = in.u8();
      e.param_id = in.u8() < 220 ? in.u8() % 8 : in.u32();
      e.value = in.u8() < 128 ? static_cast<double>(in.value()) : std::bit_cast<double>(in.u64());
      list.push_back(kind % 23 == 0 ? nullptr : &e.header);
      // The model's rule for an event that counts: core space, value type, exact size, known id
      // and a non-null entry.
      const bool applies = e.header.space_id == CLAP_CORE_EVENT_SPACE_ID && e.header.type == CLAP_EVENT_PARAM_VALUE &&
                           e.header.size == sizeof e && e.param_id < kParams && list.back();
      // Stored unclamped, unlike a value from a state. Of several events for one id the last in
      // the list wins, whatever their times.
      if (applies) model_[e.param_id] = static_cast<float>(e.value);
    }
    // Lambdas without captures convert to the C function pointers; the list reaches them through
    // ctx.
    clap_input_events_t events_in{&list,
                                  [](const clap_input_events_t* l) {
                                    return static_cast<std::uint32_t>(static_cast<decltype(list)*>(l->ctx)->size());
                                  },
                                  [](const clap_input_events_t* l, std::uint32_t i) -> const clap_event_header_t* {
                                    return (*static_cast<decltype(list)*>(l->ctx))[i];
                                  }};
    // The output port claims 0 to 4 channels (its array holds 4), one maybe null.
    std::vector<float> samples(6 * 512, 0.25f);
    // The samples are six runs of 512: two inputs from 0, then four outputs from 1024. No two
    // channels overlap.
    float* ins[2] = {samples.data(), samples.data() + 512};
    float* outs[4] = {samples.data() + 1024, in.u8() < 230 ? samples.data() + 1536 : nullptr, samples.data() + 2048,
                      samples.data() + 2560};
    clap_audio_buffer_t input{ins, nullptr, 2, 0, 0},
        output{outs, nullptr, static_cast<std::uint32_t>(in.u8() % 5), 0, 0};
    clap_process_t p{};
    // 0 to 512 frames, within what activate was told.
    p.frames_count = in.u16() % 513;
    const std::uint8_t shape = in.u8();
    // Pointer and count vary separately: shape 5 gives a null pointer with a count of 1, shape 3 a
    // valid pointer with a count of 0, shape 0 neither inputs nor events.
    p.audio_inputs = shape % 5 == 0 ? nullptr : &input;
    p.audio_inputs_count = shape % 3 == 0 ? 0 : 1;
    p.audio_outputs = &output;
    p.audio_outputs_count = 1;
    p.in_events = shape % 7 == 0 ? nullptr : &events_in;
    // The loop above has already put the events into the model; before_ is the model as of the
    // last checkValues, so this takes them back.
    if (!p.in_events) model_ = before_;  // the block's events never arrive
    // An instance that is not active may not process, so its events go through flush.
    if (in.u8() % 2 == 0 || !active_) {
      params_->flush(plugin_, p.in_events, nullptr);
    } else {
      plugin_->process(plugin_, &p);
    }
  }

  bool load(const std::vector<std::uint8_t>& bytes) {
    struct Reader {
      const std::vector<std::uint8_t>* bytes;
      std::size_t at;
    } r{&bytes, 0};
    clap_istream_t s{&r, [](const clap_istream_t* st, void* buffer, std::uint64_t size) -> std::int64_t {
                       auto* rd = static_cast<Reader*>(st->ctx);
                       const std::size_t n = std::min<std::size_t>(size, rd->bytes->size() - rd->at);
                       // Skips the copy at the end of the data and for an empty state, whose
                       // data() may be null. The returned 0 is how a CLAP stream signals its end.
                       if (n > 0) std::memcpy(buffer, rd->bytes->data() + rd->at, n);
                       rd->at += n;
                       return static_cast<std::int64_t>(n);
                     }};
    return state_->load(plugin_, &s);
  }

  // Collects the pieces in the order written. Each write is accepted whole, so the plug-in never
  // sees a short one here.
  std::vector<std::uint8_t> save() {
    std::vector<std::uint8_t> bytes;
    clap_ostream_t s{&bytes, [](const clap_ostream_t* st, const void* data, std::uint64_t size) -> std::int64_t {
                       auto* b = static_cast<std::vector<std::uint8_t>*>(st->ctx);
                       b->insert(b->end(), static_cast<const std::uint8_t*>(data),
                                 static_cast<const std::uint8_t*>(data) + size);
                       return static_cast<std::int64_t>(size);
                     }};
    require(state_->save(plugin_, &s), "the state saves");
    return bytes;
  }

  void checkValues() {
    for (clap_id i = 0; i < kParams; ++i) {
      double v = 0.0;
      require(params_->get_value(plugin_, i, &v) && same(static_cast<float>(v), model_[i]), "values as the model");
    }
    // The snapshot process falls back on; it is taken only after every value has matched.
    before_ = model_;
  }

  const clap_plugin_t* plugin_ = nullptr;
  const clap_plugin_params_t* params_ = nullptr;
  const clap_plugin_state_t* state_ = nullptr;
  bool active_ = false;
  Values model_ = defaults(), before_ = defaults();
};

// A host's stream over bytes, read a few bytes at a time.
struct Stream {
  // A VST3 object is a pointer to a table of function pointers. unknown must stay first with
  // stream right behind it, as the module reads the two as one table.
  v3_funknown unknown{};
  v3_bstream stream{};
  std::vector<std::uint8_t> bytes;
  std::size_t at = 0, step;
  Stream* self = this;
  explicit Stream(std::vector<std::uint8_t> content, std::size_t readStep = 7)
      : bytes(std::move(content)), step(readStep) {
    unknown.query_interface = [](void*, const v3_tuid, void**) -> v3_result { return V3_NO_INTERFACE; };
    // References are not counted: the stream belongs to the scope that declared it and must
    // outlive the call it is passed to.
    unknown.ref = unknown.unref = [](void*) -> uint32_t { return 1; };
    stream.read = [](void* h, void* buffer, int32_t size, int32_t* done) -> v3_result {
      Stream& s = **static_cast<Stream**>(h);
      // A negative request counts as 0. With a step of 7, a 24-byte state arrives as 7, 7, 7, 3
      // and then 0 bytes, so the module has to keep reading after a short read.
      const std::size_t n = std::min({static_cast<std::size_t>(std::max(size, 0)), s.bytes.size() - s.at, s.step});
      if (n > 0) std::memcpy(buffer, s.bytes.data() + s.at, n);
      s.at += n;
      if (done) *done = static_cast<int32_t>(n);
      return V3_OK;
    };
    stream.write = [](void* h, void* buffer, int32_t size, int32_t* done) -> v3_result {
      auto* c = static_cast<std::uint8_t*>(buffer);
      (*static_cast<Stream**>(h))->bytes.insert((*static_cast<Stream**>(h))->bytes.end(), c, c + size);
      if (done) *done = size;
      return V3_OK;
    };
    stream.seek = [](void*, int64_t, int32_t, int64_t*) -> v3_result { return V3_NOT_IMPLEMENTED; };
    stream.tell = [](void*, int64_t*) -> v3_result { return V3_NOT_IMPLEMENTED; };
  }
  // A copy's self would still point at the original object.
  Stream(const Stream&) = delete;
  // Hands out the address of self. The callbacks get it back as h and dereference it twice to
  // reach the Stream.
  v3_bstream** handle() { return reinterpret_cast<v3_bstream**>(&self); }
};

class Vst3Run {
 public:
  explicit Vst3Run(const Modules& m) {
    auto* f = *static_cast<v3_plugin_factory_cpp**>(m.factory);
    v3_class_info c{};
    require(f->v1.get_class_info(m.factory, 0, &c) == V3_OK, "VST3 class");
    require(f->v1.create_instance(m.factory, c.class_id, v3_component_iid, &component_) == V3_OK, "VST3 component");
    require(cpp()->base.initialize(component_, nullptr) == V3_OK, "VST3 initialize");
  }
  // VST3 wants terminate before the last reference goes.
  ~Vst3Run() {
    cpp()->base.terminate(component_);
    cpp()->unref(component_);
  }

  // An odd byte restores nothing but still saves and compares, so saving twice in a row must give
  // the same values.
  void step(Bytes& in) {
    if (in.u8() % 2 == 0) {
      const auto bytes = someState(in);
      // Reads of 1 to 30 bytes, so a 24-byte block can arrive whole or byte by byte.
      Stream s(bytes, in.u8() % 30 + 1);
      const bool restored = cpp()->comp.set_state(component_, s.handle()) == V3_OK;
      Values next = model_;
      const bool decodes = restores(bytes, next);
      require(restored == decodes, "a state restores exactly when it decodes");
      if (decodes) model_ = next;
    }
    Stream out({});
    require(cpp()->comp.get_state(component_, out.handle()) == V3_OK, "the state saves");
    require(holds(out.bytes, model_), "the saved state holds the values");
  }

 private:
  // component_ points at the table pointer; the functions found there take component_ itself as
  // their first argument.
  v3_component_cpp* cpp() { return *static_cast<v3_component_cpp**>(component_); }
  void* component_ = nullptr;
  Values model_ = defaults();
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Loaded at the first input and kept for the whole process, as loading for each input would be
  // slow. Only the instances are made anew.
  static const Modules kModules;
  Bytes in(data, size);
  if (in.u8() % 2 == 0) {
    ClapRun run(kModules);
    // An action that runs out of bytes finishes on zeros, and the loop then ends. The limit of 64
    // bounds the time one input can take.
    for (int steps = 0; !in.empty() && steps < 64; ++steps) run.step(in);
  } else {
    Vst3Run run(kModules);
    for (int steps = 0; !in.empty() && steps < 64; ++steps) run.step(in);
  }
  return 0;
}
