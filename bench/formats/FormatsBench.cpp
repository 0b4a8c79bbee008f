// The CPU cost of each plug-in format against the VST 2.4 build, in one
// interleaved run: rounds of VST2, LV2, VST3, CLAP, each processing the same
// stereo pink noise in 512-frame blocks at 44.1 kHz, timed with the thread's
// CPU clock; the median of the rounds per format and its ratio to VST2.
// Usage: solvane_formats_bench [ROUNDS [FORMAT [ROUND_FRAMES]]]; with a FORMAT
// (VST2, LV2, VST3 or CLAP; "all" for every one) other than all, only that
// one runs and without a warm-up round, for counting its instructions.
#include <dlfcn.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/PinkNoise.h"
#include "cli/ClapPlugin.h"
#include "tests/formats/Vst3Block.h"
#include "travesty/audio_processor.h"
#include "travesty/component.h"
#include "travesty/factory.h"
#include "vst/host/HostedPlugin.h"

namespace {

// Wraps each plug-in in a Format: a callable that processes one block, and the owner of what that
// callable points to. vst2, lv2, vst3 and clap load, configure and activate their plug-in, and end
// the program through fail when it cannot be loaded. After that main treats them alike, calling
// process on shared input and output buffers from a single thread. Set-up happens before the clock
// is read, so it is not part of the figures.
constexpr int kBlock = 512;
constexpr double kRate = 44100.0;

// Counts the calling thread's CPU time, so waiting for the processor is left out, and so is work
// done on other threads.
std::int64_t threadCpuNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

using Process = std::function<void(float** in, float** out, int frames)>;

struct Format {
  std::string name;
  Process process;
  // process holds a raw pointer into this object, so the two have to stay together.
  // shared_ptr<void> still runs the right destructor for whichever host type it was made from.
  std::shared_ptr<void> keep;  // whatever the host side must keep alive
  std::vector<double> samples;
};

// std::exit does not unwind the stack, so hosts held by local variables are not torn down on this
// path.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "solvane_formats_bench: %s\n", what.c_str());
  std::exit(1);
}

Format hosted(const std::string& name, std::unique_ptr<vst::HostedPlugin> plugin) {
  // Sample rate and block size are set while the plug-in is still off; effMainsChanged with value
  // 1 then switches it on.
  plugin->dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
  plugin->dispatch(vst::effSetBlockSize, 0, kBlock);
  plugin->dispatch(vst::effMainsChanged, 0, 1);
  std::shared_ptr<vst::HostedPlugin> shared(std::move(plugin));
  return {name, [p = shared.get()](float** in, float** out, int frames) { p->process(in, out, frames); }, shared, {}};
}

Format vst2() {
  std::string error;
  auto plugin = vst::HostedPlugin::load(SOLVANE_VST2_PATH, error);
  if (!plugin) fail(error);
  return hosted("VST2", std::move(plugin));
}

Format clap() {
  std::string error;
  auto plugin = solvane::cli::loadClapPlugin(SOLVANE_CLAP_PATH, error, [] {});
  if (!plugin) fail(error);
  // The CLAP plug-in comes back as a HostedPlugin too, so it gets the same set-up calls and
  // process path as VST2.
  return hosted("CLAP", std::move(plugin));
}

// The features and options hold pointers to members of this object, so it must stay at one
// address; lv2() creates it in a shared_ptr and never moves it.
struct Lv2Host {
  std::vector<std::string> uris;
  LV2_URID_Map map{this, [](LV2_URID_Map_Handle h, const char* uri) -> LV2_URID {
                     auto& u = static_cast<Lv2Host*>(h)->uris;
                     const auto at = std::find(u.begin(), u.end(), uri);
                     // An id is the position in uris plus one, because LV2 reserves 0 for a failed
                     // mapping. The first URI mapped gets 1, the second 2, and a repeated one gets
                     // its old id back.
                     if (at != u.end()) return static_cast<LV2_URID>(at - u.begin() + 1);
                     u.emplace_back(uri);
                     return static_cast<LV2_URID>(u.size());
                   }};
  int block = kBlock;
  std::vector<LV2_Options_Option> options;
  LV2_Feature mapFeature{LV2_URID__map, &map}, optionsFeature{LV2_OPTIONS__options, nullptr};
  const LV2_Feature* features[3] = {&mapFeature, &optionsFeature, nullptr};
  std::vector<float> controls;
  LilvWorld* world = lilv_world_new();
  LilvInstance* instance = nullptr;
  ~Lv2Host() {
    // The instance is freed before the world that its plug-in description belongs to.
    if (instance) lilv_instance_free(instance);
    lilv_world_free(world);
  }
};

Format lv2() {
  auto host = std::make_shared<Lv2Host>();
  // lilv expects a bundle URI to end in a slash.
  const std::string bundle = std::string(SOLVANE_LV2_BUNDLE) + "/";
  LilvNode* bundleUri = lilv_new_file_uri(host->world, nullptr, bundle.c_str());
  lilv_world_load_bundle(host->world, bundleUri);
  lilv_node_free(bundleUri);
  LilvNode* uri = lilv_new_uri(host->world, "urn:merrowgate:solvane");
  const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(host->world), uri);
  lilv_node_free(uri);
  if (!plugin) fail("no LV2 plug-in in " + bundle);
  const LV2_URID intType = host->map.map(host.get(), LV2_ATOM__Int);
  // The block length is passed by address, and the zeroed second entry ends the list.
  host->options = {{LV2_OPTIONS_INSTANCE, 0, host->map.map(host.get(), LV2_BUF_SIZE__maxBlockLength), sizeof(int),
                    intType, &host->block},
                   {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
  // Set once the vector is filled, since assigning to it can move its storage; it must be in place
  // before instantiation, when the plug-in gets the features.
  host->optionsFeature.data = host->options.data();
  host->instance = lilv_plugin_instantiate(plugin, kRate, host->features);
  if (!host->instance) fail("the LV2 plug-in could not be instantiated");
  const std::uint32_t ports = lilv_plugin_get_num_ports(plugin);
  std::vector<float> defaults(ports);
  lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
  host->controls = defaults;
  // Ports 0 to 3 are the audio inputs and outputs, connected per block below. The rest stay
  // connected to elements of controls, which hold the default values, so that vector must not be
  // resized afterwards.
  for (std::uint32_t i = 4; i < ports; ++i) lilv_instance_connect_port(host->instance, i, &host->controls[i]);
  lilv_instance_activate(host->instance);
  return {"LV2",
          [h = host.get()](float** in, float** out, int frames) {
            for (std::uint32_t i = 0; i < 2; ++i) {
              lilv_instance_connect_port(h->instance, i, in[i]);
              lilv_instance_connect_port(h->instance, 2 + i, out[i]);
            }
            lilv_instance_run(h->instance, static_cast<std::uint32_t>(frames));
          },
          host,
          {}};
}

struct Vst3Host {
  void* library = dlopen(SOLVANE_VST3_PATH, RTLD_NOW | RTLD_LOCAL);
  void* factory = nullptr;
  void* component = nullptr;
  void* processor = nullptr;
  v3_audio_processor* proc = nullptr;
  formatstest::NoParameterChanges noChanges;
  ~Vst3Host() {
    // References are given back in reverse order of creation. The null tests cover a host that got
    // only part of the way.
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

Format vst3() {
  auto host = std::make_shared<Vst3Host>();
  if (!host->library) fail(dlerror());
  auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(host->library, "ModuleEntry"));
  auto getFactory = reinterpret_cast<const void* (*)()>(dlsym(host->library, "GetPluginFactory"));
  // The || chain fixes the order: the module entry has to succeed before the factory is asked for.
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
  // Points at the processor's method table and owns nothing; calls through it still need
  // host->processor as their first argument.
  host->proc = &(*static_cast<v3_audio_processor_cpp**>(host->processor))->proc;
  v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, kBlock, kRate};
  // VST3 wants the processing set-up while the component is inactive, then activation, then the
  // start of processing.
  host->proc->setup_processing(host->processor, &setup);
  c->comp.set_active(host->component, true);
  host->proc->set_processing(host->processor, true);
  return {"VST3",
          [h = host.get()](float** in, float** out, int frames) {
            formatstest::processStereo(h->proc, h->processor, in, out, frames, h->noChanges);
          },
          host,
          {}};
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  const std::string only = argc > 2 && std::string(argv[2]) != "all" ? argv[2] : "";
  const std::int64_t roundFrames = argc > 3 ? std::max(kBlock, std::atoi(argv[3])) : 32768;

  std::vector<Format> formats;
  // All four plug-ins are loaded even when one FORMAT is named; those not wanted are released at
  // the end of their pass.
  for (auto make : {vst2, lv2, vst3, clap}) {
    Format f = make();
    if (only.empty() || only == f.name) formats.push_back(std::move(f));
  }
  if (formats.empty()) fail("no format named " + only);

  bench::PinkNoise noise(1);
  // The additional kBlock samples cover a round length that is not a multiple of 512: with 1000
  // frames the second block reads up to 1024.
  std::vector<float> inL(roundFrames + kBlock), inR(inL.size()), outL(kBlock), outR(kBlock);
  for (std::size_t i = 0; i < inL.size(); ++i)
    inL[i] = static_cast<float>(noise.next()), inR[i] = static_cast<float>(noise.next());

  auto runRound = [&](Format& f) {
    const std::int64_t start = threadCpuNanoseconds();
    for (std::int64_t at = 0; at < roundFrames; at += kBlock) {
      float* in[2] = {inL.data() + at, inR.data() + at};
      float* out[2] = {outL.data(), outR.data()};
      f.process(in, out, kBlock);
    }
    return static_cast<double>(threadCpuNanoseconds() - start) / static_cast<double>(roundFrames);
  };
  if (only.empty())
    for (auto& f : formats) runRound(f);  // warm-up
  // The formats take turns within a round, so a slow change in clock speed or load falls on all of
  // them rather than on one.
  for (int r = 0; r < rounds; ++r)
    for (auto& f : formats) f.samples.push_back(runRound(f));

  std::printf("| format | ns/frame | ratio to VST2 |\n|---|---:|---:|\n");
  double reference = 0.0;
  for (auto& f : formats) {
    std::sort(f.samples.begin(), f.samples.end());
    // There is at least one round, so the index is valid. 21 rounds give the 11th value in order;
    // an even count gives the upper of the two middle ones.
    const double median = f.samples[f.samples.size() / 2];
    // The first format listed becomes the reference: VST2 in a full run, or the single chosen
    // format, whose ratio is then 1.000.
    if (reference == 0.0) reference = median;
    std::printf("| %s | %.1f | %.3f |\n", f.name.c_str(), median, median / reference);
  }
  return 0;
}
