// The CLAP plug-in through its entry as a CLAP host drives it, and through
// the renderer's CLAP host against the VST 2.4 sound.
#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Scenario.h"
#include "clap/entry.h"
#include "clap/ext/audio-ports.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/plugin-factory.h"
#include "host/Effect.h"
#include "tests/formats/ClapTestHost.h"

namespace {

using namespace formatstest;
namespace info = solvane::info;

// Loads the plug-in library, creates an instance through the CLAP C interface, and checks what
// comes back against the parameter table and the saved state layout. The fixture gives a test its
// own instance with the parameter and state extensions already fetched; value, process, save and
// load wrap the calls that need structures or callbacks. Tests that process audio activate the
// instance first and deactivate it before TearDown destroys it. The last test leaves the fixture
// aside and compares the renderer's own CLAP host with the VST 2.4 output.
class ClapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT ends SetUp at that step and skips the test body, but TearDown still runs.
    // The order matters: the entry must be initialised before the factory is asked for, and the
    // instance before its extensions are.
    library_ = dlopen(SOLVANE_CLAP_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    entry_ = static_cast<const clap_plugin_entry_t*>(dlsym(library_, "clap_entry"));
    ASSERT_NE(entry_, nullptr);
    ASSERT_TRUE(entry_->init(SOLVANE_CLAP_PATH));
    factory_ = static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
    ASSERT_NE(factory_, nullptr);
    plugin_ = factory_->create_plugin(factory_, &kClapTestHost, info::kClapId);
    ASSERT_NE(plugin_, nullptr);
    ASSERT_TRUE(plugin_->init(plugin_));
    params_ = static_cast<const clap_plugin_params_t*>(plugin_->get_extension(plugin_, CLAP_EXT_PARAMS));
    state_ = static_cast<const clap_plugin_state_t*>(plugin_->get_extension(plugin_, CLAP_EXT_STATE));
    ASSERT_NE(params_, nullptr);
    ASSERT_NE(state_, nullptr);
  }
  void TearDown() override {
    // Undone in reverse, since the functions of the instance and the entry live in the library and
    // must not be called after dlclose. The null checks cover a SetUp that ended early.
    if (plugin_) plugin_->destroy(plugin_);
    if (entry_) entry_->deinit();
    if (library_) dlclose(library_);
  }

  double value(clap_id id) {
    double v = -1.0;
    EXPECT_TRUE(params_->get_value(plugin_, id, &v));
    return v;
  }

  // One block of `frames` through the plug-in with the given events.
  void process(std::vector<const clap_event_header_t*> events, std::uint32_t frames, bool buffers = true) {
    // Constant input, shared by both channels. Its 512 samples, and the 512 per channel in
    // output_, are the upper limit for frames.
    static std::vector<float> in(512, 0.5f);
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {output_.data(), output_.data() + 512};
    clap_audio_buffer_t input{inputs, nullptr, 2, 0, 0}, output{outputs, nullptr, 2, 0, 0};
    // CLAP takes plain function pointers, so the lambdas capture nothing and reach the vector
    // through ctx. Entries are handed over as they are, null included. The vector and the list
    // last until process returns.
    clap_input_events_t list{&events,
                             [](const clap_input_events_t* l) {
                               return static_cast<std::uint32_t>(static_cast<decltype(events)*>(l->ctx)->size());
                             },
                             [](const clap_input_events_t* l, std::uint32_t i) -> const clap_event_header_t* {
                               return (*static_cast<decltype(events)*>(l->ctx))[i];
                             }};
    clap_process_t p{};
    p.frames_count = frames;
    p.audio_inputs = buffers ? &input : nullptr;
    p.audio_inputs_count = buffers ? 1 : 0;
    p.audio_outputs = &output;
    p.audio_outputs_count = 1;
    p.in_events = &list;
    plugin_->process(plugin_, &p);
  }

  std::vector<unsigned char> save() {
    std::vector<unsigned char> bytes;
    clap_ostream_t out{&bytes, [](const clap_ostream_t* s, const void* data, std::uint64_t size) -> std::int64_t {
                         auto* b = static_cast<std::vector<unsigned char>*>(s->ctx);
                         b->insert(b->end(), static_cast<const unsigned char*>(data),
                                   static_cast<const unsigned char*>(data) + size);
                         return static_cast<std::int64_t>(size);
                       }};
    EXPECT_TRUE(state_->save(plugin_, &out));
    return bytes;
  }

  bool load(const std::vector<unsigned char>& bytes) {
    struct Reader {
      const std::vector<unsigned char>* bytes;
      std::size_t at;
    } reader{&bytes, 0};
    clap_istream_t in{&reader, [](const clap_istream_t* s, void* buffer, std::uint64_t size) -> std::int64_t {
                        auto* r = static_cast<Reader*>(s->ctx);
                        // A few bytes at a time, as a stream may hand them out.
                        const std::size_t n = std::min<std::size_t>({size, r->bytes->size() - r->at, 5});
                        // The data pointer of an empty vector may be null, which memcpy must not
                        // be given even for zero bytes.
                        if (n > 0) std::memcpy(buffer, r->bytes->data() + r->at, n);
                        r->at += n;
                        return static_cast<std::int64_t>(n);
                      }};
    return state_->load(plugin_, &in);
  }

  void* library_ = nullptr;
  const clap_plugin_entry_t* entry_ = nullptr;
  const clap_plugin_factory_t* factory_ = nullptr;
  const clap_plugin_t* plugin_ = nullptr;
  const clap_plugin_params_t* params_ = nullptr;
  const clap_plugin_state_t* state_ = nullptr;
  // Left channel in the first 512 samples, right in the rest. process does not clear it, so 0.25
  // remains wherever the plug-in has not yet written.
  std::vector<float> output_ = std::vector<float>(1024, 0.25f);
};

// Builds a change at frame 0 for the whole plug-in: -1 is CLAP's wildcard for note, port, channel
// and key. Tests pass the address of header, so the event must outlive the process call.
clap_event_param_value_t paramEvent(clap_id id, double value) {
  clap_event_param_value_t e{};
  e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
  e.param_id = id;
  e.note_id = -1;
  e.port_index = e.channel = e.key = -1;
  e.value = value;
  return e;
}

TEST_F(ClapTest, DescribesTheIdentityAndParametersOfTheTable) {
  ASSERT_EQ(factory_->get_plugin_count(factory_), 1u);
  const clap_plugin_descriptor_t* d = factory_->get_plugin_descriptor(factory_, 0);
  EXPECT_STREQ(d->id, "com.merrowgate.solvane");
  EXPECT_STREQ(d->name, info::kEffectName);
  EXPECT_STREQ(d->vendor, info::kVendor);
  EXPECT_STREQ(d->version, info::kVersion);
  EXPECT_EQ(factory_->create_plugin(factory_, &kClapTestHost, "com.merrowgate.other"), nullptr);

  ASSERT_EQ(params_->count(plugin_), info::kParameters.size());
  for (std::uint32_t i = 0; i < info::kParameters.size(); ++i) {
    clap_param_info_t p{};
    ASSERT_TRUE(params_->get_info(plugin_, i, &p));
    EXPECT_EQ(p.id, i);
    EXPECT_STREQ(p.name, info::kParameters[i].name);
    EXPECT_EQ(p.default_value, info::kParameters[i].defaultValue) << p.name;
    EXPECT_EQ(p.min_value, 0.0);
    EXPECT_EQ(p.max_value, 1.0);
    EXPECT_EQ(value(i), info::kParameters[i].defaultValue) << p.name;
  }
  const auto* ports =
      static_cast<const clap_plugin_audio_ports_t*>(plugin_->get_extension(plugin_, CLAP_EXT_AUDIO_PORTS));
  ASSERT_NE(ports, nullptr);
  for (bool input : {true, false}) {
    clap_audio_port_info_t port{};
    ASSERT_EQ(ports->count(plugin_, input), 1u);
    ASSERT_TRUE(ports->get(plugin_, 0, input, &port));
    EXPECT_EQ(port.channel_count, 2u);
  }
}

TEST_F(ClapTest, ParameterTextsFollowTheVst2DisplayRule) {
  struct Case {
    double value;
    const char* text;
  };
  // 0.7f is about 0.69999999, so the expected text cuts after six decimals where rounding would
  // give 0.700000. The text also ends after eight characters: -0.5 loses its last zero. 1.5 and
  // -0.5 show that values outside the range are formatted without clamping.
  for (const Case& c : {Case{0.5, "0.500000"}, Case{0.7f, "0.699999"}, Case{1.5, "1.500000"}, Case{-0.5, "-0.50000"}}) {
    char text[64] = "unchanged";
    ASSERT_TRUE(params_->value_to_text(plugin_, 0, c.value, text, sizeof text));
    EXPECT_STREQ(text, c.text) << c.value;
  }
}

// Ids outside the table reach DPF nowhere: not in calls, not in events.
TEST_F(ClapTest, ParameterIdsOutsideTheTableAreRefused) {
  clap_param_info_t p{};
  double v = 0.0;
  char text[16] = "unchanged";
  const clap_id first = info::kParameters.size();  // the first id outside the table
  for (clap_id id : {first, 1000u, 0xFFFFFFFEu, CLAP_INVALID_ID}) {
    EXPECT_FALSE(params_->get_info(plugin_, id, &p)) << id;
    EXPECT_FALSE(params_->get_value(plugin_, id, &v)) << id;
    EXPECT_FALSE(params_->value_to_text(plugin_, id, 0.5, text, sizeof text)) << id;
    EXPECT_FALSE(params_->text_to_value(plugin_, id, "0.5", &v)) << id;
  }
  EXPECT_STREQ(text, "unchanged");

  ASSERT_TRUE(plugin_->activate(plugin_, 44100, 1, 512));
  auto outside = paramEvent(first, 0.9), huge = paramEvent(0xFFFFFFF0u, 0.9), other = paramEvent(0, 0.9);
  other.header.space_id = 1;  // not the core event space
  auto shortEvent = paramEvent(0, 0.9);
  // The header claims a size that ends before param_id and value, so the event must not count as a
  // parameter change.
  shortEvent.header.size = sizeof(clap_event_header_t);
  // Last in the list, so it shows that the entries refused before it, the null one included, do
  // not end the reading of events.
  auto good = paramEvent(1, 0.25);
  process({&outside.header, &huge.header, nullptr, &other.header, &shortEvent.header, &good.header}, 64);
  EXPECT_EQ(value(0), 0.5);
  EXPECT_EQ(value(1), 0.25);

  // The same through flush, outside processing.
  clap_input_events_t list{&outside, [](const clap_input_events_t*) { return 1u; },
                           [](const clap_input_events_t* l, std::uint32_t) -> const clap_event_header_t* {
                             return &static_cast<clap_event_param_value_t*>(l->ctx)->header;
                           }};
  params_->flush(plugin_, &list, nullptr);
  plugin_->deactivate(plugin_);
}

// Out-of-range and non-finite values are stored as sent; the engine's block
// set-up absorbs them.
TEST_F(ClapTest, ValuesOutsideTheRangeAreStoredAsSent) {
  ASSERT_TRUE(plugin_->activate(plugin_, 44100, 1, 512));
  auto high = paramEvent(0, 1.5), low = paramEvent(4, -3.0);
  process({&high.header, &low.header}, 512);
  EXPECT_EQ(value(0), 1.5);
  EXPECT_EQ(value(4), -3.0);
  plugin_->deactivate(plugin_);
}

// Out of range through events: the sound is that of the clamped values, so a
// 0.5 input gives no output beyond the dry and wet paths' own range.
TEST_F(ClapTest, OutOfRangeValuesGiveBoundedOutput) {
  ASSERT_TRUE(plugin_->activate(plugin_, 44100, 1, 512));
  for (double sent : {1e30, -1.0, std::nan(""), HUGE_VAL}) {
    auto filter = paramEvent(2, sent), early = paramEvent(3, sent), mix = paramEvent(5, sent);
    // The same instance runs through the four values without a reset, so a NaN or infinity that
    // stayed in its audio state would show in later blocks. Twenty blocks of 512 frames are about
    // 0.23 seconds at 44100 Hz.
    for (int block = 0; block < 20; ++block) {
      process({&filter.header, &early.header, &mix.header}, 512);
      for (float v : output_) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 4.0f) << v << " for " << sent;
    }
  }
  plugin_->deactivate(plugin_);
}

// A host that offers no extensions and no request calls (all four null).
TEST_F(ClapTest, AHostWithoutItsCallsGetsAWorkingPlugin) {
  // CLAP lets the instance use the host pointer until destroy, so this copy must outlive it.
  clap_host_t bare = kClapTestHost;
  bare.get_extension = nullptr;
  bare.request_restart = bare.request_process = bare.request_callback = nullptr;
  const clap_plugin_t* plugin = factory_->create_plugin(factory_, &bare, info::kClapId);
  ASSERT_NE(plugin, nullptr);
  ASSERT_TRUE(plugin->init(plugin));
  ASSERT_TRUE(plugin->activate(plugin, 48000, 1, 256));
  ASSERT_TRUE(plugin->start_processing(plugin));
  std::vector<float> in(256, 0.5f), left(256, 7.0f), right(256, 7.0f);
  float* inputs[2] = {in.data(), in.data()};
  float* outputs[2] = {left.data(), right.data()};
  clap_audio_buffer_t input{inputs, nullptr, 2, 0, 0}, output{outputs, nullptr, 2, 0, 0};
  clap_process_t p{};
  p.frames_count = 256;
  p.audio_inputs = &input;
  p.audio_outputs = &output;
  p.audio_inputs_count = p.audio_outputs_count = 1;
  EXPECT_EQ(plugin->process(plugin, &p), CLAP_PROCESS_CONTINUE);
  // 7 marks a sample that was not written. The last frame is looked at, so a render that stopped
  // short would show.
  EXPECT_NE(left[255], 7.0f);
  plugin->stop_processing(plugin);
  plugin->deactivate(plugin);
  plugin->destroy(plugin);
}

TEST_F(ClapTest, CallsWithoutFramesOrBuffersWriteNothingButTakeTheirEvents) {
  ASSERT_TRUE(plugin_->activate(plugin_, 44100, 1, 512));
  auto e = paramEvent(5, 0.125);
  process({&e.header}, 512, /*buffers=*/false);
  process({}, 0);
  EXPECT_EQ(output_, std::vector<float>(1024, 0.25f));
  EXPECT_EQ(value(5), 0.125);
  // The counter-check: with frames and buffers the same helper does change the output, so the
  // comparison above is able to fail.
  process({}, 512);
  EXPECT_NE(output_, std::vector<float>(1024, 0.25f));
  plugin_->deactivate(plugin_);
}

TEST_F(ClapTest, StateIsTheVersionedBlockAndRestoresNothingFromDamage) {
  EXPECT_EQ(save(), savedStateOf(defaultsWith()));

  // Restored values are clamped into 0..1 as by the VST 2.4 chunk; NaN stays.
  ASSERT_TRUE(load(savedStateOf(defaultsWith({{0, -0.25f}, {1, 1.5f}, {2, 0.3f}, {5, std::nanf("")}}))));
  EXPECT_EQ(value(0), 0.0);
  EXPECT_EQ(value(1), 1.0);
  EXPECT_EQ(value(2), 0.3f);
  // NaN equals nothing, itself included, hence isnan. The saved states below are compared as
  // bytes, which works with it.
  EXPECT_TRUE(std::isnan(value(5)));

  // Taken after the load above, so it differs from the defaults: parameter 0 is 0, not 0.5. A
  // failed load that fell back to the defaults would be noticed.
  const std::vector<unsigned char> before = save();
  std::vector<unsigned char> versionOneWithMore = savedStateOf(defaultsWith());
  versionOneWithMore.push_back(0);
  // In turn: no bytes, one byte less than a 1.0 state, seven bare values where 1.0 has six, a
  // version 1 block with one byte too many, and a long run of 0xff. No part of a refused block may
  // be applied.
  for (const auto& bad : {std::vector<unsigned char>{}, std::vector<unsigned char>(23, 0x3f),
                          stateOf({0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f}), versionOneWithMore,
                          std::vector<unsigned char>(5000, 0xff)}) {
    EXPECT_FALSE(load(bad)) << bad.size() << " bytes";
    EXPECT_EQ(save(), before) << bad.size() << " bytes";
  }
}

// Sessions saved by 1.0 (24 bytes, the six values alone), and by a later
// build with more values: this build takes those it knows.
TEST_F(ClapTest, RestoresTheStateOfEarlierAndLaterBuilds) {
  ASSERT_TRUE(load(stateFixture("clap-state-1.0.bin")));
  EXPECT_EQ(save(), savedStateOf(firstFixtureValues()));

  // One value more than the table holds. 0.375 is not among the 1.0 fixture's values, so the final
  // check cannot pass on what the first load left behind.
  std::vector<float> later(info::kParameters.size() + 1, 0.375f);
  std::vector<unsigned char> block = savedStateOf(later);
  block[4] = 2;  // layout version 2, with bytes after the values
  block.insert(block.end(), {1, 2, 3, 4});
  ASSERT_TRUE(load(block));
  EXPECT_EQ(save(), savedStateOf(std::vector<float>(info::kParameters.size(), 0.375f)));
}

TEST(ClapHosting, TheRendererHostsTheClapPluginWithTheVst2Sound) {
  Scenario s;
  s.seed = 1;  // the hosting library creates every instance after srand(1)
  const Output expected = renderVst2(s, SOLVANE_VST2_PATH);

  auto plugin = solvane::host::openClap(SOLVANE_CLAP_PATH);
  plugin->prepare(s.sampleRate, s.blockSize, solvane::host::Precision::bits32);
  const std::vector<float> inL = scenarioInput(s, 0), inR = scenarioInput(s, 1);
  Output actual{std::vector<float>(s.frames), std::vector<float>(s.frames)};
  forEachBlock(s, [&](int block, int offset, int frames) {
    // Set again for every block, as renderVst2 does, so both sides change from the first to the
    // second settings at block 100.
    for (std::size_t i = 0; i < std::size_t(info::kNumParams); ++i) plugin->setParameter(i, s.settingsFor(block)[i]);
    const float* in[2] = {inL.data() + offset, inR.data() + offset};
    float* out[2] = {actual.left.data() + offset, actual.right.data() + offset};
    plugin->process(in, out, frames);
  });
  expectSameBits(expected, actual);
  EXPECT_EQ(plugin->info().parameters[5].name, "Dry/Wet");
  EXPECT_EQ(plugin->valueText(5, 1.0), "1.000000");
}

}  // namespace
