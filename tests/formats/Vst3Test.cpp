// The VST3 module through its factory and component as a VST3 host drives
// them: the identity and class id that sessions refer to, the saved state,
// and the sound against the VST 2.4 plug-in.
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Scenario.h"
#include "Vst3Block.h"
#include "travesty/audio_processor.h"
#include "travesty/bstream.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/factory.h"

namespace {

using namespace formatstest;
namespace info = solvane::info;

// A host's stream over bytes: reads hand out at most `step` bytes at a time.
struct Stream {
  // The two tables must stay adjacent and in this order: together they are the single function
  // table the plug-in sees, with the three base calls first, then read, write, seek and tell.
  v3_funknown unknown{};
  v3_bstream stream{};
  std::vector<unsigned char> bytes;
  // With a step of 7, a 24-byte state arrives as 7, 7, 7 and 3 bytes, so a reader that takes one
  // call for the whole content fails.
  std::size_t at = 0, step = 7;
  // A VST3 object is a pointer to a pointer to its table. This member is the inner pointer;
  // handle() gives out its address and of() follows it back.
  Stream* self = this;

  explicit Stream(std::vector<unsigned char> content = {}) : bytes(std::move(content)) {
    unknown.query_interface = [](void*, const v3_tuid, void**) -> v3_result { return V3_NO_INTERFACE; };
    // The count is constant because the stream belongs to the test's stack frame, not to its
    // references.
    unknown.ref = unknown.unref = [](void*) -> uint32_t { return 1; };
    stream.read = [](void* h, void* buffer, int32_t size, int32_t* done) -> v3_result {
      Stream& s = of(h);
      // At the end of the content n is 0, and the call still returns V3_OK: the reader learns of
      // the end from the count alone.
      const std::size_t n = std::min({static_cast<std::size_t>(size), s.bytes.size() - s.at, s.step});
      if (n > 0) std::memcpy(buffer, s.bytes.data() + s.at, n);
      s.at += n;
      *done = static_cast<int32_t>(n);
      return V3_OK;
    };
    // Appends at the end whatever the read position is.
    stream.write = [](void* h, void* buffer, int32_t size, int32_t* done) -> v3_result {
      auto* c = static_cast<unsigned char*>(buffer);
      of(h).bytes.insert(of(h).bytes.end(), c, c + size);
      *done = size;
      return V3_OK;
    };
    stream.seek = [](void*, int64_t, int32_t, int64_t*) -> v3_result { return V3_NOT_IMPLEMENTED; };
    stream.tell = [](void* h, int64_t* pos) -> v3_result {
      *pos = static_cast<int64_t>(of(h).at);
      return V3_OK;
    };
  }
  // A copy's self would still point to the original, so its handle would reach the wrong bytes.
  Stream(const Stream&) = delete;
  v3_bstream** handle() { return reinterpret_cast<v3_bstream**>(&self); }
  static Stream& of(void* h) { return **static_cast<Stream**>(h); }
};

class Vst3Test : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = dlopen(SOLVANE_VST3_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(library_, "ModuleEntry"));
    auto getFactory = reinterpret_cast<const void* (*)()>(dlsym(library_, "GetPluginFactory"));
    ASSERT_TRUE(entry && getFactory);
    ASSERT_TRUE(entry(library_));
    factory_ = const_cast<void*>(getFactory());
    ASSERT_NE(factory_, nullptr);
  }
  void TearDown() override {
    releaseProcessor();
    if (component_) {
      cpp(component_)->base.terminate(component_);
      cpp(component_)->unref(component_);
    }
    if (factory_) (*static_cast<v3_plugin_factory_cpp**>(factory_))->unref(factory_);
    if (auto exit = reinterpret_cast<bool (*)()>(dlsym(library_, "ModuleExit"))) exit();
    dlclose(library_);
  }

  v3_plugin_factory_cpp* factory() { return *static_cast<v3_plugin_factory_cpp**>(factory_); }
  static v3_component_cpp* cpp(void* component) { return *static_cast<v3_component_cpp**>(component); }

  v3_class_info classInfo() {
    v3_class_info c{};
    EXPECT_EQ(factory()->v1.get_class_info(factory_, 0, &c), V3_OK);
    return c;
  }

  // Seeds rand() right before the plug-in is made (at initialize), as the
  // VST 2.4 reference does.
  void createComponent(unsigned seed = 1) {
    const v3_class_info c = classInfo();
    ASSERT_EQ(factory()->v1.create_instance(factory_, c.class_id, v3_component_iid, &component_), V3_OK);
    // Seeding here also undoes whatever the reference render drew from rand() before.
    std::srand(seed);
    ASSERT_EQ(cpp(component_)->base.initialize(component_, nullptr), V3_OK);
  }

  std::vector<unsigned char> state() {
    Stream s;
    EXPECT_EQ(cpp(component_)->comp.get_state(component_, s.handle()), V3_OK);
    return s.bytes;
  }
  // Hands back the plug-in's own result, so a test can expect a refusal as well as success.
  v3_result setState(const std::vector<unsigned char>& bytes) {
    Stream s(bytes);
    return cpp(component_)->comp.set_state(component_, s.handle());
  }

  // The component's audio processor, unreferenced at tear-down.
  v3_audio_processor* processor() {
    if (!processor_) {
      EXPECT_EQ(cpp(component_)->query_interface(component_, v3_audio_processor_iid, &processor_), V3_OK);
      if (!processor_) return nullptr;
    }
    return &(*static_cast<v3_audio_processor_cpp**>(processor_))->proc;
  }
  v3_result setup(int32_t maxBlock, double sampleRate = 44100.0) {
    v3_process_setup s{V3_REALTIME, V3_SAMPLE_32, maxBlock, sampleRate};
    v3_audio_processor* proc = processor();
    return proc->setup_processing(processor_, &s);
  }
  void releaseProcessor() {
    if (processor_) (*static_cast<v3_audio_processor_cpp**>(processor_))->unref(processor_);
    processor_ = nullptr;
  }

  void* library_ = nullptr;
  void* factory_ = nullptr;
  void* component_ = nullptr;
  void* processor_ = nullptr;
};

TEST_F(Vst3Test, TheClassIdAndIdentityAreOurs) {
  v3_factory_info f{};
  ASSERT_EQ(factory()->v1.get_factory_info(factory_, &f), V3_OK);
  EXPECT_STREQ(f.vendor, info::kVendor);
  ASSERT_EQ(factory()->v1.num_classes(factory_), 1);
  const v3_class_info c = classInfo();
  EXPECT_STREQ(c.name, info::kEffectName);
  EXPECT_STREQ(c.category, "Audio Module Class");
  // The words 'mrwg' 'clas' 'slvn' 0, each stored in the processor's byte order.
  const unsigned char expected[16] = {'g', 'w', 'r', 'm', 's', 'a', 'l', 'c', 'n', 'v', 'l', 's', 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(c.class_id, expected, 16), 0);

  // A factory of one class answers for index 0 alone.
  for (int32_t index : {-1, 1, 2, INT_MIN}) {
    v3_class_info other{};
    EXPECT_NE(factory()->v1.get_class_info(factory_, index, &other), V3_OK) << index;
    v3_class_info_2 other2{};
    EXPECT_NE(factory()->v2.get_class_info_2(factory_, index, &other2), V3_OK) << index;
  }
  EXPECT_NE(factory()->v1.get_class_info(factory_, 0, nullptr), V3_OK);
}

// A host that saves the session before any block has run: the values it set
// through the edit controller are in the state.
TEST_F(Vst3Test, StateHoldsTheValuesSetBeforeAnyBlock) {
  createComponent();
  void* controller = nullptr;
  ASSERT_EQ(cpp(component_)->query_interface(component_, v3_edit_controller_iid, &controller), V3_OK);
  auto* ctrl = &(*static_cast<v3_edit_controller_cpp**>(controller))->ctrl;
  std::vector<v3_param_id> ids;
  for (int32_t i = 0, n = ctrl->get_parameter_count(controller); i < n; ++i) {
    v3_param_info p{};
    ASSERT_EQ(ctrl->get_parameter_info(controller, i, &p), V3_OK);
    std::string title;
    for (int c = 0; c < 128 && p.title[c]; ++c) title += static_cast<char>(p.title[c]);
    for (int k = 0; k < info::kNumParams; ++k)
      if (title == info::kParameters[k].name) ids.push_back(p.param_id);
  }
  ASSERT_EQ(ids.size(), info::kParameters.size());
  ASSERT_EQ(ctrl->set_parameter_normalised(controller, ids[0], 0.7), V3_OK);
  ASSERT_EQ(ctrl->set_parameter_normalised(controller, ids[5], 0.25), V3_OK);
  EXPECT_EQ(ctrl->get_parameter_normalised(controller, ids[0]), static_cast<double>(0.7f));
  EXPECT_NE(ctrl->set_parameter_normalised(controller, ids[5], 1.5), V3_OK);
  EXPECT_EQ(state(), savedStateOf(defaultsWith({{0, 0.7f}, {5, 0.25f}})));
  (*static_cast<v3_edit_controller_cpp**>(controller))->unref(controller);
}

// Hosts that break the set-up and block contract: refused set-ups answer
// "invalid argument", a process call before a set-up "not initialized"; a
// block longer than announced is processed whole.
TEST_F(Vst3Test, RefusesBadSetUpsAndSurvivesBrokenBlockContracts) {
  createComponent();
  std::vector<float> inL(9000, 0.5f), inR(9000, -0.5f), outL(9000, 7.0f), outR(9000, 7.0f);
  float* in[2] = {inL.data(), inR.data()};
  float* out[2] = {outL.data(), outR.data()};
  NoParameterChanges noChanges;
  v3_audio_processor* proc = processor();
  ASSERT_NE(proc, nullptr);
  ASSERT_EQ(cpp(component_)->comp.set_active(component_, true), V3_OK);
  for (int32_t maxBlock : {-1, INT_MIN, 0}) EXPECT_EQ(setup(maxBlock), V3_INVALID_ARG) << maxBlock;
  for (double rate : {0.0, -44100.0, std::nan("")}) EXPECT_EQ(setup(512, rate), V3_INVALID_ARG) << rate;
  EXPECT_EQ(proc->setup_processing(processor_, nullptr), V3_INVALID_ARG);
  // Before a set-up succeeded, also as the processor is asked for again.
  EXPECT_EQ(processStereo(proc, processor_, in, out, 64, noChanges), V3_NOT_INITIALIZED);
  releaseProcessor();
  proc = processor();
  EXPECT_EQ(processStereo(proc, processor_, in, out, 64, noChanges), V3_NOT_INITIALIZED);
  EXPECT_EQ(outL[0], 7.0f);

  for (int32_t maxBlock : {1, 512}) {
    ASSERT_EQ(setup(maxBlock), V3_OK);
    for (int32_t frames : {64, 513, 1024, 9000}) {
      std::fill(outL.begin(), outL.end(), 7.0f);
      EXPECT_EQ(processStereo(proc, processor_, in, out, frames, noChanges), V3_OK) << frames;
      EXPECT_TRUE(std::all_of(outL.begin(), outL.begin() + frames, [](float v) { return std::isfinite(v); }))
          << frames << " frames after a maximum of " << maxBlock;
      EXPECT_NE(outL[frames - 1], 7.0f) << frames;  // every frame written, and no more
      if (frames < 9000) {
        EXPECT_EQ(outL[frames], 7.0f) << frames;
      }
    }
  }
  cpp(component_)->comp.set_active(component_, false);
}

TEST_F(Vst3Test, StateIsTheVersionedBlockAndRestoresNothingFromDamage) {
  createComponent();
  EXPECT_EQ(state(), savedStateOf(defaultsWith()));
  ASSERT_EQ(setState(savedStateOf(defaultsWith({{0, -0.25f}, {1, 1.5f}, {2, 0.3f}, {4, 1.0f}}))), V3_OK);
  EXPECT_EQ(state(), savedStateOf(defaultsWith({{0, 0.0f}, {1, 1.0f}, {2, 0.3f}, {4, 1.0f}})));

  const std::vector<unsigned char> before = state();
  const std::string dpfText = std::string("__dpf_parameters_begin__\0regen\0", 31) + "0.9";  // cut short
  for (const auto& bad : {std::vector<unsigned char>{}, std::vector<unsigned char>(23, 0x3f),
                          stateOf({0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f}), std::vector<unsigned char>(5000, 0xff),
                          std::vector<unsigned char>(dpfText.begin(), dpfText.end())}) {
    EXPECT_NE(setState(bad), V3_OK) << bad.size() << " bytes";
    EXPECT_EQ(state(), before) << bad.size() << " bytes";
  }
}

// Sessions saved by 1.0 (24 bytes, the six values alone), and by a later
// build with more values: this build takes those it knows.
TEST_F(Vst3Test, RestoresTheStateOfEarlierAndLaterBuilds) {
  createComponent();
  ASSERT_EQ(setState(stateFixture("vst3-state-1.0.bin")), V3_OK);
  EXPECT_EQ(state(), savedStateOf(firstFixtureValues()));

  std::vector<float> later(info::kParameters.size() + 1, 0.375f);
  std::vector<unsigned char> block = savedStateOf(later);
  block[4] = 2;  // layout version 2, with bytes after the values
  block.insert(block.end(), {1, 2, 3, 4});
  ASSERT_EQ(setState(block), V3_OK);
  EXPECT_EQ(state(), savedStateOf(std::vector<float>(info::kParameters.size(), 0.375f)));
}

TEST_F(Vst3Test, SoundsLikeTheVst2PluginToTheBit) {
  Scenario s;
  s.changeBlock = std::numeric_limits<int>::max();  // settings through the state, once
  const Output expected = renderVst2(s, SOLVANE_VST2_PATH);

  createComponent(s.seed);
  const Settings& v = s.first;
  // Blocks longer than announced, and longer than the guard hands on at once.
  s.blockSize = 9000;
  ASSERT_EQ(setState(savedStateOf(v)), V3_OK);
  void* processor = nullptr;
  ASSERT_EQ(cpp(component_)->query_interface(component_, v3_audio_processor_iid, &processor), V3_OK);
  auto* proc = &(*static_cast<v3_audio_processor_cpp**>(processor))->proc;
  v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, 512, static_cast<double>(s.sampleRate)};
  ASSERT_EQ(proc->setup_processing(processor, &setup), V3_OK);
  ASSERT_EQ(cpp(component_)->comp.set_active(component_, true), V3_OK);
  proc->set_processing(processor, true);

  const std::vector<float> inL = scenarioInput(s, 0), inR = scenarioInput(s, 1);
  Output actual{std::vector<float>(s.frames), std::vector<float>(s.frames)};
  NoParameterChanges noChanges;
  forEachBlock(s, [&](int block, int offset, int frames) {
    float* in[2] = {const_cast<float*>(inL.data() + offset), const_cast<float*>(inR.data() + offset)};
    float* out[2] = {actual.left.data() + offset, actual.right.data() + offset};
    if (block == 10) {
      // Calls that must do nothing: no frames, a missing output channel, no buses.
      std::vector<float> untouched(s.blockSize, 0.25f);
      float* partial[2] = {untouched.data(), nullptr};
      float* spare[2] = {untouched.data(), untouched.data()};
      EXPECT_EQ(processStereo(proc, processor, in, spare, 0, noChanges), V3_OK);
      EXPECT_EQ(processStereo(proc, processor, in, partial, frames, noChanges), V3_OK);
      v3_process_data none{};
      none.symbolic_sample_size = V3_SAMPLE_32;
      none.nframes = frames;
      none.output_params = noChanges.handle();
      EXPECT_EQ(proc->process(processor, &none), V3_OK);
      EXPECT_EQ(untouched, std::vector<float>(s.blockSize, 0.25f));
    }
    ASSERT_EQ(processStereo(proc, processor, in, out, frames, noChanges), V3_OK);
  });
  proc->set_processing(processor, false);
  cpp(component_)->comp.set_active(component_, false);
  (*static_cast<v3_audio_processor_cpp**>(processor))->unref(processor);
  expectSameBits(expected, actual);
}

// Changes of all six parameters at frame 0 of a block, as a host's list
// holds them: one queue per parameter, one point each.
struct ParameterChanges {
  struct Queue {
    v3_funknown unknown{};
    v3_param_value_queue queue{};
    Queue* self = this;
    v3_param_id id = 0;
    double value = 0.0;
  };
  v3_funknown unknown{};
  v3_param_changes changes{};
  ParameterChanges* self = this;
  std::array<Queue, info::kNumParams> queues;
  int count = 0;

  ParameterChanges() {
    unknown.query_interface = [](void*, const v3_tuid, void**) -> v3_result { return V3_NO_INTERFACE; };
    unknown.ref = unknown.unref = [](void*) -> uint32_t { return 1; };
    changes.get_param_count = [](void* h) -> int32_t { return of(h).count; };
    changes.get_param_data = [](void* h, int32_t i) -> v3_param_value_queue** {
      return i >= 0 && i < of(h).count ? reinterpret_cast<v3_param_value_queue**>(&of(h).queues[i].self) : nullptr;
    };
    changes.add_param_data = [](void*, v3_param_id*, int32_t*) -> v3_param_value_queue** { return nullptr; };
    for (std::size_t i = 0; i < queues.size(); ++i) {
      Queue& q = queues[i];
      q.id = static_cast<v3_param_id>(i);
      q.unknown = unknown;
      q.queue.get_param_id = [](void* h) { return queueOf(h).id; };
      q.queue.get_point_count = [](void*) -> int32_t { return 1; };
      q.queue.get_point = [](void* h, int32_t idx, int32_t* offset, double* value) -> v3_result {
        if (idx != 0) return V3_INVALID_ARG;
        *offset = 0;
        *value = queueOf(h).value;
        return V3_OK;
      };
      q.queue.add_point = [](void*, int32_t, double, int32_t*) -> v3_result { return V3_NOT_IMPLEMENTED; };
    }
  }
  ParameterChanges(const ParameterChanges&) = delete;
  void set(const Settings& values) {
    for (std::size_t i = 0; i < queues.size(); ++i) queues[i].value = values[i];
    count = info::kNumParams;
  }
  v3_param_changes** handle() { return reinterpret_cast<v3_param_changes**>(&self); }
  static ParameterChanges& of(void* h) { return **static_cast<ParameterChanges**>(h); }
  static Queue& queueOf(void* h) { return **static_cast<Queue**>(h); }
};

// One instance made, set up and processing, as in a host's session.
struct Processing {
  void* component = nullptr;
  void* processor = nullptr;
  v3_audio_processor* proc = nullptr;
  NoParameterChanges noOutput;

  Processing(v3_plugin_factory_cpp* factory, void* factoryHandle, const v3_class_info& c, const Scenario& s) {
    EXPECT_EQ(factory->v1.create_instance(factoryHandle, c.class_id, v3_component_iid, &component), V3_OK);
    std::srand(s.seed);
    EXPECT_EQ(comp()->base.initialize(component, nullptr), V3_OK);
    EXPECT_EQ(comp()->query_interface(component, v3_audio_processor_iid, &processor), V3_OK);
    proc = &(*static_cast<v3_audio_processor_cpp**>(processor))->proc;
    v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, s.blockSize, static_cast<double>(s.sampleRate)};
    EXPECT_EQ(proc->setup_processing(processor, &setup), V3_OK);
    EXPECT_EQ(comp()->comp.set_active(component, true), V3_OK);
    proc->set_processing(processor, true);
  }
  ~Processing() {
    proc->set_processing(processor, false);
    comp()->comp.set_active(component, false);
    (*static_cast<v3_audio_processor_cpp**>(processor))->unref(processor);
    comp()->base.terminate(component);
    comp()->unref(component);
  }
  Processing(const Processing&) = delete;
  v3_component_cpp* comp() const { return *static_cast<v3_component_cpp**>(component); }

  void switchBus(int32_t direction, bool on) {
    EXPECT_EQ(comp()->comp.activate_bus(component, V3_AUDIO, direction, 0, on), V3_OK);
  }
  void process(float** in, float** out, int32_t frames, v3_param_changes** changes = nullptr) {
    EXPECT_EQ(processStereo(proc, processor, in, out, frames, noOutput, changes), V3_OK);
  }
};

// The scenario's input, block by block: `step` gets each block's index, the
// host's input and output channels and the block's length, and hands the
// block to the module as the test's host would; the output as collected.
template <typename Step>
Output renderBlocks(const Scenario& s, Step step) {
  const std::vector<float> inL = scenarioInput(s, 0), inR = scenarioInput(s, 1);
  Output actual{std::vector<float>(s.frames), std::vector<float>(s.frames)};
  forEachBlock(s, [&](int block, int offset, int frames) {
    float* in[2] = {const_cast<float*>(inL.data() + offset), const_cast<float*>(inR.data() + offset)};
    float* out[2] = {actual.left.data() + offset, actual.right.data() + offset};
    step(block, in, out, frames);
  });
  return actual;
}

// Blocks with parameter changes and blocks without them take different
// paths through the module; the sound is the same as the VST 2.4 plug-in's,
// which gets the same values before the same blocks.
TEST_F(Vst3Test, ParameterChangesInProcessTakeEffectAtTheirBlock) {
  const Scenario s;
  const Output expected = renderVst2(s, SOLVANE_VST2_PATH);
  Processing p(factory(), factory_, classInfo(), s);
  ParameterChanges changes;
  const Output actual = renderBlocks(s, [&](int block, float** in, float** out, int frames) {
    const bool changing = block == 0 || block == s.changeBlock;
    if (changing) changes.set(s.settingsFor(block));
    p.process(in, out, frames, changing ? changes.handle() : nullptr);
  });
  expectSameBits(expected, actual);
}

// A host may send its changes in a block of their own, with no frames (a
// flush while the transport stands) or with no buffers; they take effect
// for the next block all the same, and such a block sounds of nothing.
TEST_F(Vst3Test, ParameterChangesInABlockWithoutAudioTakeEffect) {
  const Scenario s;
  const Output expected = renderVst2(s, SOLVANE_VST2_PATH);
  for (const bool withoutBuffers : {false, true}) {
    Processing p(factory(), factory_, classInfo(), s);
    ParameterChanges changes;
    const Output actual = renderBlocks(s, [&](int block, float** in, float** out, int frames) {
      if (block == 0 || block == s.changeBlock) {
        changes.set(s.settingsFor(block));
        float* none[2] = {nullptr, nullptr};
        if (withoutBuffers) p.process(none, none, frames, changes.handle());
        else p.process(in, out, 0, changes.handle());
      }
      p.process(in, out, frames);
    });
    SCOPED_TRACE(withoutBuffers ? "changes in a block without buffers" : "changes in a block of no frames");
    expectSameBits(expected, actual);
  }
}

// A host switches the input bus off over a stretch that spans a parameter
// change, later the output bus. With the input off the plug-in hears silence
// (the host's buffers, noise here or none at all, are not read); with the
// output off the host's buffers are left alone and the reverb runs on. The
// sound is the VST 2.4 plug-in's for the input silenced over that stretch,
// both channels to the bit, and nothing is printed.
TEST_F(Vst3Test, ABusSwitchedOffReadsSilenceOrIsLeftAlone) {
  const Scenario s;
  const int inputOff = 60, inputOn = 160, outputOff = 200, outputOn = 210;
  ASSERT_TRUE(inputOff < s.changeBlock && s.changeBlock < inputOn);
  const std::vector<float> inL = scenarioInput(s, 0), inR = scenarioInput(s, 1);
  std::vector<float> heardL = inL, heardR = inR;
  for (auto* heard : {&heardL, &heardR})
    std::fill(heard->begin() + inputOff * s.blockSize, heard->begin() + inputOn * s.blockSize, 0.0f);
  const Output expected = renderVst2(s, SOLVANE_VST2_PATH, heardL, heardR);

  Processing p(factory(), factory_, classInfo(), s);
  // Switches refused, and a bus Solvane does not have: none of them silences the first.
  auto activate = [&](int32_t direction, int32_t index) {
    return p.comp()->comp.activate_bus(p.component, V3_AUDIO, direction, index, false);
  };
  EXPECT_EQ(activate(2, 0), V3_INVALID_ARG);
  EXPECT_EQ(activate(V3_INPUT, -1), V3_INVALID_ARG);
  EXPECT_EQ(activate(V3_INPUT, 1), V3_OK);
  ParameterChanges changes;
  std::vector<float> untouched(s.blockSize, 0.25f);
  testing::internal::CaptureStderr();
  Output actual = renderBlocks(s, [&](int block, float** in, float** out, int frames) {
    if (block == inputOff || block == inputOn) p.switchBus(V3_INPUT, block == inputOn);
    if (block == outputOff || block == outputOn) p.switchBus(V3_OUTPUT, block == outputOn);
    const bool inputIsOff = block >= inputOff && block < inputOn, outputIsOff = block >= outputOff && block < outputOn;
    float* spare[2] = {untouched.data(), untouched.data()};
    // While a bus is off, every other block comes without its buffers.
    float** hostIn = inputIsOff && block % 2 == 0 ? nullptr : in;
    float** hostOut = outputIsOff ? (block % 2 == 0 ? nullptr : spare) : out;
    // Changes (the values in force) also while the output is off.
    const bool changing = block == 0 || block == s.changeBlock || block == outputOff;
    if (changing) changes.set(s.settingsFor(block));
    p.process(hostIn, hostOut, frames, changing ? changes.handle() : nullptr);
  });
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(untouched, std::vector<float>(s.blockSize, 0.25f));
  // The frames the host did not take are the reference's, for comparing the rest.
  for (auto [from, to] : {std::pair{&expected.left, &actual.left}, std::pair{&expected.right, &actual.right}})
    std::copy(from->begin() + outputOff * s.blockSize, from->begin() + outputOn * s.blockSize,
              to->begin() + outputOff * s.blockSize);
  expectSameBits(expected, actual);
  EXPECT_TRUE(printed.empty()) << printed.substr(0, 200);
}

// A block that carries parameter changes goes through DPF's own processing;
// one without them does not. Two instances with the same seeds, one sent its current values again with every block,
// stay equal to the bit while the host switches the input bus off and on; with the output bus off neither writes to the
// host's buffers.
TEST_F(Vst3Test, BlocksWithAndWithoutChangesSoundAlikeAsBusesSwitch) {
  Scenario s;
  s.blockSize = 64;
  const std::vector<float> noiseL = scenarioInput(s, 0), noiseR = scenarioInput(s, 1);
  Processing plain(factory(), factory_, classInfo(), s), changed(factory(), factory_, classInfo(), s);
  ParameterChanges same;
  same.set({0.5f, 1.0f, 0.5f, 0.5f, 0.0f, 0.5f});  // the defaults
  std::vector<float> outPlain[2], outChanged[2];
  for (auto* o : {&outPlain, &outChanged})
    for (auto& channel : *o) channel.assign(s.blockSize, 0.25f);
  auto run = [&](int block) {
    float* in[2] = {const_cast<float*>(noiseL.data() + block * s.blockSize),
                    const_cast<float*>(noiseR.data() + block * s.blockSize)};
    float* a[2] = {outPlain[0].data(), outPlain[1].data()};
    float* b[2] = {outChanged[0].data(), outChanged[1].data()};
    plain.process(in, a, s.blockSize);
    changed.process(in, b, s.blockSize, same.handle());
    return outPlain[0] == outChanged[0] && outPlain[1] == outChanged[1];
  };
  int block = 0;
  for (; block < 40; ++block) ASSERT_TRUE(run(block)) << "block " << block;
  ASSERT_NE(outPlain[1], std::vector<float>(s.blockSize, 0.25f));
  for (Processing* p : {&plain, &changed}) p->switchBus(V3_INPUT, false);
  for (; block < 80; ++block) ASSERT_TRUE(run(block)) << "input off, block " << block;
  for (Processing* p : {&plain, &changed}) p->switchBus(V3_INPUT, true);
  for (; block < 120; ++block) ASSERT_TRUE(run(block)) << "input on again, block " << block;

  for (Processing* p : {&plain, &changed}) p->switchBus(V3_OUTPUT, false);
  for (auto* o : {&outPlain, &outChanged})
    for (auto& channel : *o) channel.assign(s.blockSize, 0.25f);
  ASSERT_TRUE(run(block));
  EXPECT_EQ(outPlain[0], std::vector<float>(s.blockSize, 0.25f));
}

}  // namespace
