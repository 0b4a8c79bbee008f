// The LV2 bundle through a small liblilv host, with and without the features
// that hosts commonly offer (urid:map and options; the plug-in needs none):
// what the bundle describes, and the sound, bit for bit against the VST 2.4
// plug-in, and out-of-range control values.
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <string>
#include <vector>

#include "Scenario.h"

namespace {

using namespace formatstest;
namespace info = solvane::info;

// Hosts the LV2 bundle with liblilv and checks its description against the parameter table and its
// sound against the VST 2.4 render. UridMap supplies the numbers that stand for URIs in LV2
// options; the fixture loads the bundle into a lilv world and keeps what an instance is given at
// creation as members, because those structures point at one another. A render connects ports to
// buffers, activates, runs the blocks, then deactivates and frees the instance before TearDown
// frees the world.
class UridMap {
 public:
  UridMap() {
    // Callers reach this object through its address in handle, so it must not be copied or moved
    // while in use.
    map_.handle = this;
    map_.map = [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*>(h)->id(uri); };
  }
  LV2_URID id(const char* uri) {
    // Ids are list positions plus one, because 0 means no URID in LV2. The first URI gets 1, the
    // second 2, and asking for the first again gives 1; entries are not removed, so an id stays
    // good.
    for (std::size_t i = 0; i < uris_.size(); ++i)
      if (uris_[i] == uri) return static_cast<LV2_URID>(i + 1);
    uris_.emplace_back(uri);
    return static_cast<LV2_URID>(uris_.size());
  }
  LV2_URID_Map* map() { return &map_; }

 private:
  LV2_URID_Map map_{};
  std::vector<std::string> uris_;
};

class Lv2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    world_ = lilv_world_new();
    // The trailing slash marks a directory; lilv wants a bundle's URI to end in one.
    const std::string bundle = std::string(SOLVANE_LV2_BUNDLE) + "/";
    LilvNode* bundleUri = lilv_new_file_uri(world_, nullptr, bundle.c_str());
    lilv_world_load_bundle(world_, bundleUri);
    lilv_node_free(bundleUri);
    LilvNode* uri = lilv_new_uri(world_, info::kLv2Uri);
    // Belongs to the world and goes with it, so it is not freed separately; null when no loaded
    // plug-in has this URI.
    plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
    lilv_node_free(uri);
    ASSERT_NE(plugin_, nullptr) << "no " << info::kLv2Uri << " in " << bundle;
  }
  void TearDown() override { lilv_world_free(world_); }

  const LilvPort* port(const char* symbol) {
    LilvNode* node = lilv_new_string(world_, symbol);
    const LilvPort* p = lilv_plugin_get_port_by_symbol(plugin_, node);
    lilv_node_free(node);
    return p;
  }
  std::uint32_t index(const char* symbol) {
    const LilvPort* p = port(symbol);
    EXPECT_NE(p, nullptr) << symbol;
    // The 0 lets the caller go on after the failure has been recorded.
    return p ? lilv_port_get_index(plugin_, p) : 0;
  }

  // Seeds rand() right before the instance is made, as the VST 2.4 reference does.
  LilvInstance* instantiate(const Scenario& s, bool withFeatures = true) {
    // Options and features hold addresses, so what they point at is kept in members that last as
    // long as the test.
    maxBlock_ = s.blockSize;
    const LV2_URID intType = urids_.id(LV2_ATOM__Int);
    options_ = {
        {LV2_OPTIONS_INSTANCE, 0, urids_.id(LV2_BUF_SIZE__maxBlockLength), sizeof(int), intType, &maxBlock_},
        {LV2_OPTIONS_INSTANCE, 0, urids_.id(LV2_BUF_SIZE__nominalBlockLength), sizeof(int), intType, &maxBlock_},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    mapFeature_ = {LV2_URID__map, urids_.map()};
    optionsFeature_ = {LV2_OPTIONS__options, options_.data()};
    features_ = {&mapFeature_, &optionsFeature_, nullptr};
    // Just the terminating null remains: an empty feature list, not a missing one.
    if (!withFeatures) features_ = {nullptr};
    std::srand(s.seed);
    return lilv_plugin_instantiate(plugin_, s.sampleRate, features_.data());
  }

  // The scenario through a new instance.
  Output render(const Scenario& s, bool withFeatures);

  LilvWorld* world_ = nullptr;
  const LilvPlugin* plugin_ = nullptr;
  UridMap urids_;
  int maxBlock_ = 0;
  std::vector<LV2_Options_Option> options_;
  LV2_Feature mapFeature_{}, optionsFeature_{};
  std::vector<const LV2_Feature*> features_;
};

TEST_F(Lv2Test, DescribesTheSixParametersOfTheTableAndStereoAudio) {
  // Four audio ports and the controls. This is an ASSERT because the arrays below are sized by
  // this count and lilv fills one entry for each port.
  ASSERT_EQ(lilv_plugin_get_num_ports(plugin_), 4u + info::kNumParams);
  LilvNode* name = lilv_plugin_get_name(plugin_);
  EXPECT_STREQ(lilv_node_as_string(name), info::kEffectName);
  lilv_node_free(name);

  LilvNode* audio = lilv_new_uri(world_, LILV_URI_AUDIO_PORT);
  LilvNode* input = lilv_new_uri(world_, LILV_URI_INPUT_PORT);
  LilvNode* control = lilv_new_uri(world_, LILV_URI_CONTROL_PORT);
  EXPECT_EQ(lilv_plugin_get_num_ports_of_class(plugin_, audio, input, nullptr), 2u);
  EXPECT_EQ(lilv_plugin_get_num_ports_of_class(plugin_, control, input, nullptr), 6u);

  std::vector<float> minimum(4 + info::kNumParams), maximum(minimum.size()), defaults(minimum.size());
  lilv_plugin_get_port_ranges_float(plugin_, minimum.data(), maximum.data(), defaults.data());
  for (int i = 0; i < info::kNumParams; ++i) {
    const info::Parameter& p = info::kParameters[i];
    const LilvPort* controlPort = port(p.symbol);
    ASSERT_NE(controlPort, nullptr) << p.symbol;
    const std::uint32_t at = lilv_port_get_index(plugin_, controlPort);
    EXPECT_EQ(at, 4u + i) << p.symbol;  // in table order
    EXPECT_TRUE(lilv_port_is_a(plugin_, controlPort, control));
    LilvNode* portName = lilv_port_get_name(plugin_, controlPort);
    EXPECT_STREQ(lilv_node_as_string(portName), p.name);
    lilv_node_free(portName);
    EXPECT_EQ(defaults[at], p.defaultValue) << p.name;
    EXPECT_EQ(minimum[at], 0.0f) << p.name;
    EXPECT_EQ(maximum[at], 1.0f) << p.name;
  }
  lilv_node_free(audio);
  lilv_node_free(input);
  lilv_node_free(control);
}

TEST_F(Lv2Test, SoundsLikeTheVst2PluginToTheBitWithOrWithoutHostFeatures) {
  const Scenario s;
  const Output expected = renderVst2(s, SOLVANE_VST2_PATH);
  for (bool withFeatures : {true, false}) {
    SCOPED_TRACE(withFeatures ? "with urid:map and options" : "without features");
    expectSameBits(expected, render(s, withFeatures));
  }
}

// Control values out of range or not finite: the output of a 0.5 input stays
// finite and within the dry and wet paths' own range.
TEST_F(Lv2Test, OutOfRangeControlValuesGiveBoundedOutput) {
  const Scenario s;
  LilvInstance* instance = instantiate(s, false);
  ASSERT_NE(instance, nullptr);
  std::vector<float> controls(info::kNumParams), in(512, 0.5f), out(1024, 0.0f);
  // A port stays connected to its address, so the loop below changes a control by writing to
  // controls, without connecting again.
  for (int i = 0; i < info::kNumParams; ++i)
    lilv_instance_connect_port(instance, index(info::kParameters[i].symbol), &controls[i]);
  lilv_instance_connect_port(instance, index("lv2_audio_in_1"), in.data());
  lilv_instance_connect_port(instance, index("lv2_audio_in_2"), in.data());
  lilv_instance_connect_port(instance, index("lv2_audio_out_1"), out.data());
  lilv_instance_connect_port(instance, index("lv2_audio_out_2"), out.data() + 512);
  lilv_instance_activate(instance);
  for (float sent : {1e30f, -1.0f, std::nanf(""), HUGE_VALF, 3.4e38f}) {
    // Back to the defaults, so that just the three controls set next are out of range.
    for (int i = 0; i < info::kNumParams; ++i) controls[i] = info::kParameters[i].defaultValue;
    controls[2] = controls[3] = controls[5] = sent;  // Filter, EarlyRF, Dry/Wet
    for (int block = 0; block < 20; ++block) {
      lilv_instance_run(instance, 512);
      for (float v : out) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 4.0f) << v << " for " << sent;
    }
  }
  lilv_instance_deactivate(instance);
  lilv_instance_free(instance);
}

Output Lv2Test::render(const Scenario& s, bool withFeatures) {
  Output actual{std::vector<float>(s.frames), std::vector<float>(s.frames)};
  LilvInstance* instance = instantiate(s, withFeatures);
  EXPECT_NE(instance, nullptr);
  // An ASSERT cannot be used in a function that returns a value. The silent output returned here
  // then fails expectSameBits as well, which requires a reference that is not silent.
  if (!instance) return actual;
  std::vector<float> controls(info::kNumParams);
  for (int i = 0; i < info::kNumParams; ++i)
    lilv_instance_connect_port(instance, index(info::kParameters[i].symbol), &controls[i]);
  const std::vector<float> inL = scenarioInput(s, 0), inR = scenarioInput(s, 1);
  const std::uint32_t ports[4] = {index("lv2_audio_in_1"), index("lv2_audio_in_2"), index("lv2_audio_out_1"),
                                  index("lv2_audio_out_2")};
  std::vector<float> untouched(s.blockSize, 0.25f), spare(s.blockSize, 0.25f);
  lilv_instance_activate(instance);
  // The default scenario's 132377 frames make 258 full blocks of 512 and a last one of 281; the
  // settings change at block 100.
  forEachBlock(s, [&](int block, int offset, int frames) {
    for (int i = 0; i < info::kNumParams; ++i) controls[i] = s.settingsFor(block)[i];
    // The cast is needed because the call takes a non-const pointer for inputs and outputs alike.
    lilv_instance_connect_port(instance, ports[0], const_cast<float*>(inL.data() + offset));
    lilv_instance_connect_port(instance, ports[1], const_cast<float*>(inR.data() + offset));
    // Placed inside the render, so these calls are also checked for side effects: if they moved
    // the plug-in's audio state on, the output from this block on would no longer match the
    // reference.
    if (block == 10) {
      // Calls that must do nothing: no frames, then a missing output buffer.
      lilv_instance_connect_port(instance, ports[2], untouched.data());
      lilv_instance_connect_port(instance, ports[3], untouched.data());
      lilv_instance_run(instance, 0);
      lilv_instance_connect_port(instance, ports[2], nullptr);
      lilv_instance_connect_port(instance, ports[3], spare.data());
      lilv_instance_run(instance, static_cast<std::uint32_t>(frames));
      EXPECT_EQ(untouched, std::vector<float>(s.blockSize, 0.25f));
      EXPECT_EQ(spare, std::vector<float>(s.blockSize, 0.25f));
    }
    // Connected anew for each block, since offset moves on and block 10 left other buffers, one of
    // them null, on these ports.
    lilv_instance_connect_port(instance, ports[2], actual.left.data() + offset);
    lilv_instance_connect_port(instance, ports[3], actual.right.data() + offset);
    lilv_instance_run(instance, static_cast<std::uint32_t>(frames));
  });
  lilv_instance_deactivate(instance);
  lilv_instance_free(instance);
  return actual;
}

}  // namespace
