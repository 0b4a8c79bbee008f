// The CPU cost of each plug-in format against the VST 2.4 build, in one
// interleaved run: rounds of VST2, LV2, VST3, CLAP (each round starting one
// format later), each processing the same
// stereo pink noise (made once, before anything is measured) in blocks of a
// given size at 44.1 kHz, timed with the thread's CPU clock; the median of the
// rounds per format and its ratio to VST2. The floating-point control state is
// put back after every load and before every block.
//   solvane_formats_bench [--rounds N] [--blocks 16,512]   the interleaved table
//   solvane_formats_bench --count FORMAT --block B --frames N
//       one format (VST2, LV2, VST3 or CLAP) for N frames, untimed, for
//       counting instructions: callgrind --toggle-collect=solvaneEnterPlugin
//       counts the plug-in's call alone, without the host's part
#include <dlfcn.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <time.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/FpControl.h"
#include "bench/PinkNoise.h"
#include "clap/entry.h"
#include "clap/plugin-factory.h"
#include "tests/formats/ClapTestHost.h"
#include "tests/formats/Vst3Block.h"
#include "travesty/audio_processor.h"
#include "travesty/component.h"
#include "travesty/factory.h"
#include "vst/host/HostedPlugin.h"

namespace {

constexpr int kMaxBlock = 8192;
constexpr std::size_t kNoiseFrames = 1 << 16;  // read cyclically
constexpr double kRate = 44100.0;

// CPU time of the calling thread only, so time spent waiting or in other threads is not counted.
// The seconds are widened to 64 bits before the multiplication: 2 s and 5 ns give 2000000005.
std::int64_t threadCpuNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// One block's call into a plug-in: the buffers the host hands over, and the
// format's own call, which reads them from here. What a host does before it
// (pointing at the input, filling in its format's records) is done apart.
struct Call {
  // CLAP and VST3 are given the addresses of these two arrays once, at load, so a Call must stay
  // where it is; runBlocks only changes the pointers inside.
  float* in[2] = {};
  float* out[2] = {};
  int frames = 0;
  void (*prepare)(Call&) = nullptr;  // the host's part, if its format has one
  void (*enter)(Call&) = nullptr;    // the call into the plug-in
  void* host = nullptr;
};

// One loaded plug-in. call points into the host object that keep owns, so a Format can be moved
// about while the host itself stays in place, and dropping the last copy runs the host's
// destructor.
struct Format {
  std::string name;
  Call* call = nullptr;
  std::shared_ptr<void> keep;  // the host side, which holds the call
  // Nanoseconds per frame, one entry for each timed round; table sorts them to take the median.
  std::vector<double> samples;
};

// std::exit does not unwind, so a half-built host is not torn down by its destructor on the way
// out.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "solvane_formats_bench: %s\n", what.c_str());
  std::exit(1);
}

// Shared last step of the makers. The host pointer set here is what the lambdas in prepare and
// enter cast back to their own host type, since they are plain function pointers and can capture
// nothing.
template <typename Host>
Format made(const char* name, std::shared_ptr<Host> host) {
  host->call.host = host.get();
  return {name, &host->call, host, {}};
}

struct Vst2Host {
  Call call;
  std::unique_ptr<vst::HostedPlugin> plugin;
};

Format hostedVst2(const char* name, std::unique_ptr<vst::HostedPlugin> plugin, int block) {
  if (!plugin) fail("no plug-in");
  // Rate and block size are set while the plug-in is still off; effMainsChanged with 1 then
  // switches it on, after which it may be asked to process.
  plugin->dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
  plugin->dispatch(vst::effSetBlockSize, 0, block);
  plugin->dispatch(vst::effMainsChanged, 0, 1);
  auto host = std::make_shared<Vst2Host>();
  host->plugin = std::move(plugin);
  host->call.enter = [](Call& c) {
    // processReplacing is called straight through the effect's own function pointer, so the audio
    // passes through no further host code.
    vst::AEffect* effect = static_cast<Vst2Host*>(c.host)->plugin->effect();
    effect->processReplacing(effect, c.in, c.out, c.frames);
  };
  return made(name, host);
}

Format vst2(int block) {
  std::string error;
  auto plugin = vst::HostedPlugin::load(SOLVANE_VST2_PATH, error);
  if (!plugin) fail(error);
  return hostedVst2("VST2", std::move(plugin), block);
}

// A CLAP host of its own (not the renderer's bridge, whose parameter
// bookkeeping would be counted with the plug-in): one stereo port each way,
// no events in, every event out accepted.
struct ClapHost {
  Call call;
  void* library = nullptr;
  const clap_plugin_entry_t* entry = nullptr;
  const clap_plugin_t* plugin = nullptr;
  bool active = false;
  clap_audio_buffer_t input{}, output{};
  clap_input_events_t noEvents{
      nullptr, [](const clap_input_events_t*) { return 0u; },
      [](const clap_input_events_t*, std::uint32_t) -> const clap_event_header_t* { return nullptr; }};
  clap_output_events_t anyEvents{nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
  clap_process_t process{};
  std::int64_t steadyTime = 0;
  // Teardown runs in the reverse order of clap: processing stops before deactivation, the plug-in
  // goes before its entry is shut down, and the library closes last because all of that code lives
  // in it.
  ~ClapHost() {
    if (plugin) {
      if (active) plugin->stop_processing(plugin), plugin->deactivate(plugin);
      plugin->destroy(plugin);
    }
    if (entry) entry->deinit();
    if (library) dlclose(library);
  }
};

Format clap(int block) {
  auto host = std::make_shared<ClapHost>();
  // RTLD_LOCAL keeps this library's symbols out of the lookups of libraries loaded later, such as
  // the other formats; RTLD_NOW resolves its symbols here rather than during a measured call.
  host->library = dlopen(SOLVANE_CLAP_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!host->library) fail(dlerror());
  const auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(host->library, "clap_entry"));
  if (!entry || !entry->init(SOLVANE_CLAP_PATH)) fail("no CLAP entry in " + std::string(SOLVANE_CLAP_PATH));
  // Stored only once init has succeeded, so the destructor's deinit has a matching init.
  host->entry = entry;
  const auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
  const clap_plugin_descriptor_t* descriptor = factory ? factory->get_plugin_descriptor(factory, 0) : nullptr;
  host->plugin = descriptor ? factory->create_plugin(factory, &formatstest::kClapTestHost, descriptor->id) : nullptr;
  if (!host->plugin || !host->plugin->init(host->plugin)) fail("the CLAP plug-in could not be created");
  // Blocks of 1 to block frames are promised here, so frames_count must not exceed the size given
  // at load.
  host->active = host->plugin->activate(host->plugin, kRate, 1, static_cast<std::uint32_t>(block));
  if (!host->active || !host->plugin->start_processing(host->plugin)) fail("the CLAP plug-in would not start");
  // Stereo 32-bit buffers: the 64-bit pointer is null, and the record refers to call.in itself,
  // whose entries runBlocks fills before each call.
  host->input = {host->call.in, nullptr, 2, 0, 0};
  host->output = {host->call.out, nullptr, 2, 0, 0};
  clap_process_t& p = host->process;
  p.audio_inputs = &host->input;
  p.audio_outputs = &host->output;
  p.audio_inputs_count = p.audio_outputs_count = 1;
  p.in_events = &host->noEvents;
  p.out_events = &host->anyEvents;
  host->call.prepare = [](Call& c) {
    auto* h = static_cast<ClapHost*>(c.host);
    // The block's first frame on a running clock: with blocks of 512 the plug-in sees 0, 512,
    // 1024.
    h->process.steady_time = h->steadyTime;
    h->process.frames_count = static_cast<std::uint32_t>(c.frames);
    h->steadyTime += c.frames;
  };
  host->call.enter = [](Call& c) {
    auto* h = static_cast<ClapHost*>(c.host);
    h->plugin->process(h->plugin, &h->process);
  };
  return made("CLAP", host);
}

struct Lv2Host {
  Call call;
  std::vector<std::string> uris;
  // Gives each URI its position in uris plus one, so the first is 1 and a URI seen before gets its
  // old number; 0 stays free, as LV2 reserves it. The handle is this object, so it must not move
  // after construction.
  LV2_URID_Map map{this, [](LV2_URID_Map_Handle h, const char* uri) -> LV2_URID {
                     auto& u = static_cast<Lv2Host*>(h)->uris;
                     const auto at = std::find(u.begin(), u.end(), uri);
                     if (at != u.end()) return static_cast<LV2_URID>(at - u.begin() + 1);
                     u.emplace_back(uri);
                     return static_cast<LV2_URID>(u.size());
                   }};
  int block = 0;
  std::vector<LV2_Options_Option> options;
  LV2_Feature mapFeature{LV2_URID__map, &map}, optionsFeature{LV2_OPTIONS__options, nullptr};
  const LV2_Feature* features[3] = {&mapFeature, &optionsFeature, nullptr};
  std::vector<float> controls;
  LilvWorld* world = lilv_world_new();
  LilvInstance* instance = nullptr;
  ~Lv2Host() {
    if (instance) lilv_instance_free(instance);
    lilv_world_free(world);
  }
};

Format lv2(int block) {
  auto host = std::make_shared<Lv2Host>();
  host->block = block;
  const std::string bundle = std::string(SOLVANE_LV2_BUNDLE) + "/";
  LilvNode* bundleUri = lilv_new_file_uri(host->world, nullptr, bundle.c_str());
  lilv_world_load_bundle(host->world, bundleUri);
  lilv_node_free(bundleUri);
  LilvNode* uri = lilv_new_uri(host->world, "urn:merrowgate:solvane");
  const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(host->world), uri);
  lilv_node_free(uri);
  if (!plugin) fail("no LV2 plug-in in " + bundle);
  const LV2_URID intType = host->map.map(host.get(), LV2_ATOM__Int);
  // The plug-in learns its largest block through this list, which holds the address of host->block
  // rather than its value and ends with an all-zero entry.
  host->options = {{LV2_OPTIONS_INSTANCE, 0, host->map.map(host.get(), LV2_BUF_SIZE__maxBlockLength), sizeof(int),
                    intType, &host->block},
                   {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
  // Filled in only now, when options has its final storage, and before instantiation, when the
  // features are handed over.
  host->optionsFeature.data = host->options.data();
  host->instance = lilv_plugin_instantiate(plugin, kRate, host->features);
  if (!host->instance) fail("the LV2 plug-in could not be instantiated");
  const std::uint32_t ports = lilv_plugin_get_num_ports(plugin);
  std::vector<float> defaults(ports);
  lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
  host->controls = defaults;
  // Ports 0 to 3 are the audio ones that enter connects; the rest point at their defaults. The
  // plug-in keeps these addresses, so controls must not be resized from here on.
  for (std::uint32_t i = 4; i < ports; ++i) lilv_instance_connect_port(host->instance, i, &host->controls[i]);
  lilv_instance_activate(host->instance);
  // The buffers reach an LV2 plug-in through its ports: part of its call.
  host->call.enter = [](Call& c) {
    LilvInstance* instance = static_cast<Lv2Host*>(c.host)->instance;
    for (std::uint32_t i = 0; i < 2; ++i) {
      lilv_instance_connect_port(instance, i, c.in[i]);
      lilv_instance_connect_port(instance, 2 + i, c.out[i]);
    }
    lilv_instance_run(instance, static_cast<std::uint32_t>(c.frames));
  };
  return made("LV2", host);
}

struct Vst3Host {
  Call call;
  void* library = dlopen(SOLVANE_VST3_PATH, RTLD_NOW | RTLD_LOCAL);
  void* factory = nullptr;
  void* component = nullptr;
  void* processor = nullptr;
  v3_audio_processor* proc = nullptr;
  formatstest::NoParameterChanges noChanges;
  v3_audio_bus_buffers inBus{}, outBus{};
  v3_process_data data{};
  ~Vst3Host() {
    if (processor) (*static_cast<v3_audio_processor_cpp**>(processor))->unref(processor);
    if (component) {
      auto* c = *static_cast<v3_component_cpp**>(component);
      c->comp.set_active(component, false);
      c->base.terminate(component);
      c->unref(component);
    }
    if (factory) (*static_cast<v3_plugin_factory_cpp**>(factory))->unref(factory);
  }
};

// Brings up the factory's first class step by step: module entry, factory, component, initialise,
// processor interface, set-up, active, processing. Each object is a pointer to a pointer to its
// function table, hence the casts with one dereference; the object pointer itself goes in as the
// first argument.
Format vst3(int block) {
  auto host = std::make_shared<Vst3Host>();
  if (!host->library) fail(dlerror());
  auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(host->library, "ModuleEntry"));
  auto getFactory = reinterpret_cast<const void* (*)()>(dlsym(host->library, "GetPluginFactory"));
  if (!entry || !getFactory || !entry(host->library) || !(host->factory = const_cast<void*>(getFactory())))
    fail("no VST3 factory");
  auto* f = *static_cast<v3_plugin_factory_cpp**>(host->factory);
  v3_class_info info{};
  if (f->v1.get_class_info(host->factory, 0, &info) != V3_OK ||
      f->v1.create_instance(host->factory, info.class_id, v3_component_iid, &host->component) != V3_OK)
    fail("the VST3 component could not be created");
  auto* c = *static_cast<v3_component_cpp**>(host->component);
  if (c->base.initialize(host->component, nullptr) != V3_OK ||
      c->query_interface(host->component, v3_audio_processor_iid, &host->processor) != V3_OK)
    fail("the VST3 component has no audio processor");
  // Looked up once here so that enter goes directly to process.
  host->proc = &(*static_cast<v3_audio_processor_cpp**>(host->processor))->proc;
  v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, block, kRate};
  host->proc->setup_processing(host->processor, &setup);
  c->comp.set_active(host->component, true);
  host->proc->set_processing(host->processor, true);
  // What formatstest::processStereo hands over, filled in once.
  host->inBus.num_channels = host->outBus.num_channels = 2;
  host->inBus.channel_buffers_32 = host->call.in;
  host->outBus.channel_buffers_32 = host->call.out;
  // Fields not set here keep the zeros of data{}, so no events and no incoming parameter changes
  // are passed. The buses refer to call.in and call.out, so only nframes is left for prepare to
  // set per block.
  v3_process_data& d = host->data;
  d.process_mode = V3_REALTIME;
  d.symbolic_sample_size = V3_SAMPLE_32;
  d.num_input_buses = d.num_output_buses = 1;
  d.inputs = &host->inBus;
  d.outputs = &host->outBus;
  d.output_params = host->noChanges.handle();
  host->call.prepare = [](Call& c) { static_cast<Vst3Host*>(c.host)->data.nframes = c.frames; };
  host->call.enter = [](Call& c) {
    auto* h = static_cast<Vst3Host*>(c.host);
    h->proc->process(h->processor, &h->data);
  };
  return made("VST3", host);
}

using Maker = Format (*)(int block);
// VST2 has to stay first: table takes the first median as the reference for its ratios, and round
// r starts at entry r modulo 4.
constexpr std::pair<const char*, Maker> kFormats[] = {{"VST2", vst2}, {"LV2", lv2}, {"VST3", vst3}, {"CLAP", clap}};

struct Input {
  // The kMaxBlock samples after kNoiseFrames let a block start anywhere below 65536 and still be
  // read in one piece: 65535 plus 8192 ends within 73728.
  std::vector<std::vector<float>> noise = bench::pinkNoiseStereo<float>(kNoiseFrames + kMaxBlock);
  std::vector<float> outL = std::vector<float>(kMaxBlock), outR = std::vector<float>(kMaxBlock);
};

}  // namespace

// The call into the plug-in and all that it runs: the only code that the
// instruction counts take in (callgrind --toggle-collect=solvaneEnterPlugin).
extern "C" [[gnu::noinline]] void solvaneEnterPlugin(Call& call) { call.enter(call); }

namespace {

// Processes `frames` frames (whole blocks) of the noise, from `position` on.
void runBlocks(Format& f, Input& input, const bench::FpControl& fp, int block, std::int64_t frames,
               std::int64_t& position) {
  Call& call = *f.call;
  // Whole blocks only, so 1000 frames at 512 runs 1024. position belongs to the caller and goes on
  // from one call to the next.
  for (std::int64_t done = 0; done < frames; done += block, position += block) {
    const std::size_t at = static_cast<std::size_t>(position) % kNoiseFrames;
    call.in[0] = input.noise[0].data() + at;
    call.in[1] = input.noise[1].data() + at;
    call.out[0] = input.outL.data();
    call.out[1] = input.outR.data();
    call.frames = block;
    if (call.prepare) call.prepare(call);
    // After prepare and directly before the call, so that no host code in between can alter the
    // state again.
    fp.restore();
    solvaneEnterPlugin(call);
  }
}

Format load(Maker make, const bench::FpControl& fp, int block) {
  Format f = make(block);
  // Asked before the restore, which would wipe out the difference.
  if (fp.changed()) std::printf("The %s build changed the floating-point control state when loaded.\n", f.name.c_str());
  fp.restore();
  return f;
}

void table(const bench::FpControl& fp, Input& input, const std::vector<int>& blocks, int rounds,
           std::int64_t roundFrames) {
  std::printf("| block | format | ns/frame | ratio to VST2 |\n|---:|---|---:|---:|\n");
  for (const int block : blocks) {
    std::vector<Format> formats;
    // Fresh instances for each block size, all four loaded together; they are released when this
    // pass ends.
    for (const auto& [name, make] : kFormats) formats.push_back(load(make, fp, block));
    // Shared by all formats: a default round of 32768 frames covers half the noise, so successive
    // rounds take its halves in turn, and the rotation below gives each format both.
    std::int64_t position = 0;
    auto round = [&](Format& f) {
      // The clock brackets runBlocks as a whole, so the pointer set-up, prepare and the
      // control-state restore are in these figures, unlike in instruction counts limited to
      // solvaneEnterPlugin.
      const std::int64_t start = threadCpuNanoseconds();
      runBlocks(f, input, fp, block, roundFrames, position);
      return static_cast<double>(threadCpuNanoseconds() - start) / static_cast<double>(roundFrames);
    };
    for (auto& f : formats) round(f);  // warm-up
    // VST2 LV2 VST3 CLAP, then LV2 VST3 CLAP VST2, ...: each format in every place.
    for (int r = 0; r < rounds; ++r)
      for (std::size_t k = 0; k < formats.size(); ++k) {
        Format& f = formats[(k + static_cast<std::size_t>(r)) % formats.size()];
        f.samples.push_back(round(f));
      }
    double reference = 0.0;
    for (auto& f : formats) {
      std::sort(f.samples.begin(), f.samples.end());
      // The middle of the sorted values: index 10 of 21. An even count takes the upper of the two
      // middle ones.
      const double median = f.samples[f.samples.size() / 2];
      if (reference == 0.0) reference = median;
      std::printf("| %d | %s | %.1f | %.3f |\n", block, f.name.c_str(), median, median / reference);
    }
    // Shows the finished rows at once even when the output goes to a file or pipe.
    std::fflush(stdout);
  }
}

int run(int argc, char** argv) {
  CLI::App app{"Times Solvane's LV2, VST3 and CLAP builds against its VST 2.4 build, interleaved."};
  int rounds = 21, block = 512;
  std::int64_t roundFrames = 32768, frames = 0;
  std::vector<int> blocks{16, 512};
  std::string count;
  app.add_option("--rounds", rounds, "timed rounds per format (the median is reported)")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--round-frames", roundFrames, "frames per timed round")->check(CLI::PositiveNumber);
  app.add_option("--blocks", blocks, "block sizes for the table")
      ->delimiter(',')
      ->check(CLI::Range(1, kMaxBlock))
      ->capture_default_str();
  app.add_option("--count", count, "run one format untimed instead")
      ->check(CLI::IsMember({"VST2", "LV2", "VST3", "CLAP"}));
  app.add_option("--block", block, "block size for --count")->check(CLI::Range(1, kMaxBlock))->capture_default_str();
  app.add_option("--frames", frames, "frames for --count")->check(CLI::NonNegativeNumber);
  CLI11_PARSE(app, argc, argv);

  const bench::FpControl fp;  // before any plug-in is loaded
  Input input;
  if (count.empty()) {
    std::printf(
        "Floating-point control state during every measurement: %s (put back after every load and "
        "before every block).\n\n",
        fp.summary().c_str());
    table(fp, input, blocks, rounds, roundFrames);
    return 0;
  }
  Maker make = vst2;
  for (const auto& [name, m] : kFormats)
    if (count == name) make = m;
  Format f = load(make, fp, block);
  std::int64_t position = 0;
  // Without --frames this is 0 frames: the plug-in is loaded and nothing is processed.
  runBlocks(f, input, fp, block, frames, position);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "solvane_formats_bench: %s\n", e.what());
    return 1;
  }
}
