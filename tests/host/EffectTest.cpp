// The hosting library: Solvane's own VST 2.4 and CLAP builds found,
// described, rendered bit for bit as the built-in engine with the same seeds
// and their state carried over; CLAP's faults and port layouts through small
// fixtures; Debian's third-party reverbs where they are installed.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "host/Effect.h"
#include "host/Render.h"
#include "plugin/SolvaneInfo.h"

namespace {

using namespace solvane::host;
namespace info = solvane::info;

// Planar buffers for one instance, filled with a repeatable noise burst.
template <typename Sample>
struct Buffers {
  Buffers(int inputs, int outputs, int frames)
      : in(std::size_t(inputs), std::vector<Sample>(std::size_t(frames))),
        out(std::size_t(outputs), std::vector<Sample>(std::size_t(frames))) {
    std::uint32_t seed = 12345;
    for (auto& channel : in)
      for (auto& s : channel) {
        seed = seed * 1664525u + 1013904223u;
        s = static_cast<Sample>((double(seed >> 8) / double(1u << 24) - 0.5) * 0.8);
      }
    for (auto& channel : in)  // then silence, so the tail follows
      std::fill(channel.begin() + frames / 4, channel.end(), Sample(0));
  }
  std::vector<std::vector<Sample>> in, out;
};

// Blocks of uneven lengths (at most 256); Filter changes before the fourth.
template <typename Sample>
std::vector<std::vector<Sample>> render(Effect& effect, Precision precision, int frames = 12000) {
  effect.prepare(48000, 256, precision);
  effect.setParameter(effect.parameterIndex("Regen"), 0.8);
  effect.setParameter(effect.parameterIndex("Dry/Wet"), 0.6);
  Buffers<Sample> b(effect.info().inputs(), effect.info().outputs(), frames);
  std::vector<const Sample*> in(b.in.size());
  std::vector<Sample*> out(b.out.size());
  const int lengths[] = {256, 17, 1, 200, 255, 64};
  for (int at = 0, block = 0; at < frames; ++block) {
    const int n = std::min(lengths[block % 6], frames - at);
    if (block == 3) effect.setParameter(effect.parameterIndex("Filter"), 0.25);
    for (std::size_t c = 0; c < in.size(); ++c) in[c] = b.in[c].data() + at;
    for (std::size_t c = 0; c < out.size(); ++c) out[c] = b.out[c].data() + at;
    effect.process(in.data(), out.data(), n);
    at += n;
  }
  return b.out;
}

template <typename Sample>
void expectBitEqual(const std::vector<std::vector<Sample>>& a, const std::vector<std::vector<Sample>>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t c = 0; c < a.size(); ++c) {
    ASSERT_EQ(a[c].size(), b[c].size());
    for (std::size_t i = 0; i < a[c].size(); ++i)
      ASSERT_EQ(std::memcmp(&a[c][i], &b[c][i], sizeof(Sample)), 0) << "channel " << c << " frame " << i;
  }
}

// By library, bundle, and LV2 URI (found along LV2_PATH, here the build's folder).
class SolvaneFormat : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { setenv("LV2_PATH", std::filesystem::path(SOLVANE_LV2_BUNDLE).parent_path().c_str(), 1); }
};

TEST_P(SolvaneFormat, IsDescribedAsTheParameterTableSays) {
  auto effect = openEffect(GetParam());
  const EffectInfo& d = effect->info();
  EXPECT_EQ(d.name, info::kEffectName);
  EXPECT_EQ(d.vendor, info::kVendor);
  // Two ports of one channel in LV2, one of two elsewhere.
  const auto ports = d.format == "LV2" ? std::vector<int>{1, 1} : std::vector<int>{2};
  EXPECT_EQ(d.inputChannels, ports);
  EXPECT_EQ(d.outputChannels, ports);
  EXPECT_TRUE(d.offers32);
  ASSERT_EQ(d.parameters.size(), std::size_t(info::kNumParams));
  for (std::size_t i = 0; i < d.parameters.size(); ++i) {
    EXPECT_EQ(d.parameters[i].name, info::kParameters[i].name);
    EXPECT_EQ(d.parameters[i].minValue, 0.0);
    EXPECT_EQ(d.parameters[i].maxValue, 1.0);
    EXPECT_EQ(float(d.parameters[i].defaultValue), info::kParameters[i].defaultValue);
    EXPECT_EQ(float(effect->parameter(i)), info::kParameters[i].defaultValue);
  }
  EXPECT_EQ(effect->latency(), 0);
}

TEST_P(SolvaneFormat, RendersAsTheBuiltInEngineWithTheSameSeeds) {
  auto hosted = openEffect(GetParam());
  auto builtIn = openBuiltIn(kSeedsAfterSrand1);
  expectBitEqual(render<float>(*hosted, Precision::bits32), render<float>(*builtIn, Precision::bits32));
  if (!hosted->info().offers64) return;
  auto hosted64 = openEffect(GetParam());
  auto builtIn64 = openBuiltIn(kSeedsAfterSrand1);
  expectBitEqual(render<double>(*hosted64, Precision::bits64), render<double>(*builtIn64, Precision::bits64));
}

TEST_P(SolvaneFormat, StateCarriesTheValuesToAnotherInstance) {
  auto first = openEffect(GetParam());
  first->prepare(44100, 64, Precision::bits32);
  const double values[] = {0.1, 0.9, 0.3, 0.7, 0.2, 0.4};
  for (std::size_t i = 0; i < 6; ++i) first->setParameter(i, values[i]);
  const std::vector<std::uint8_t> state = first->state();  // before any block ran
  auto second = openEffect(GetParam());
  second->setState(state);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(float(second->parameter(i)), float(values[i])) << i;
}

INSTANTIATE_TEST_SUITE_P(Formats, SolvaneFormat,
                         ::testing::Values(SOLVANE_VST2_PATH, SOLVANE_CLAP_PATH, SOLVANE_LV2_BUNDLE,
                                           "urn:merrowgate:solvane"));

// An LV2 plug-in that requires a feature this host does not give is refused
// before it is made, with one line naming the feature.
TEST(Lv2, ARequiredFeatureWeLackIsRefusedByName) {
  namespace fs = std::filesystem;
  const fs::path bundle = fs::path(testing::TempDir()) / "needs-instance-access.lv2";
  fs::create_directories(bundle);
  const std::string binary = fs::canonical(fs::path(SOLVANE_LV2_BUNDLE) / "Solvane.so").string();
  std::ofstream(bundle / "manifest.ttl")
      << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
      << "<urn:test:needs-access> a lv2:Plugin ; lv2:binary <file://" << binary << "> ; rdfs:seeAlso <p.ttl> .\n";
  std::ofstream(bundle / "p.ttl") << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                  << "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                                  << "<urn:test:needs-access> a lv2:Plugin ; doap:name \"Needs Access\" ;\n"
                                  << "  lv2:requiredFeature <http://lv2plug.in/ns/ext/instance-access> .\n";
  try {
    openEffect(bundle.string());
    ADD_FAILURE() << "no error";
  } catch (const HostError& e) {
    EXPECT_EQ(e.what(), bundle.string() +
                            ": Needs Access: the plug-in requires http://lv2plug.in/ns/ext/instance-access, which "
                            "this host does not provide");
  }
  fs::remove_all(bundle);
}

// The worker: the work each block schedules is answered before the next
// block runs, and end_run() follows every block (the fixture's outputs show
// what it had received when each block ran).
TEST(Lv2, WorkScheduledInABlockIsAnsweredBeforeTheNext) {
  auto effect = openEffect(LV2_WORKER_BUNDLE);
  ASSERT_EQ(effect->info().outputs(), 2);
  effect->prepare(48000, 64, Precision::bits32);
  std::vector<float> in(64), last(64), ends(64);
  const float* inputs[] = {in.data()};
  float* outputs[] = {last.data(), ends.data()};
  for (int k = 0; k < 5; ++k) {
    effect->process(inputs, outputs, 64 - k);
    EXPECT_EQ(last[0], k == 0 ? 0.0f : float(1000 + k - 1)) << "block " << k;
    EXPECT_EQ(ends[0], float(k)) << "block " << k;
  }
}

TEST(BuiltIn, OffersBothPrecisionsAndTheTwentyFourByteState) {
  auto effect = openBuiltIn(kSeedsAfterSrand1);
  EXPECT_TRUE(effect->info().offers64);
  effect->setParameter(0, 0.25);
  const auto state = effect->state();
  ASSERT_EQ(state.size(), std::size_t(info::kStateSize));
  float regen = 0;
  std::memcpy(&regen, state.data(), 4);  // little-endian machines only: the test's own shortcut
  EXPECT_EQ(regen, 0.25f);
  EXPECT_THROW(effect->setState(std::vector<std::uint8_t>(23)), HostError);
}

TEST(BuiltIn, ResetGivesTheSameOutputAsAFreshInstance) {
  auto used = openBuiltIn(kSeedsAfterSrand1);
  const auto first = render<double>(*used, Precision::bits64);
  used->reset();
  auto fresh = openBuiltIn(kSeedsAfterSrand1);
  expectBitEqual(render<double>(*used, Precision::bits64), render<double>(*fresh, Precision::bits64));
  expectBitEqual(first, render<double>(*openBuiltIn(kSeedsAfterSrand1), Precision::bits64));
}

// What a caller gets wrong, each one line naming what is wrong.
TEST(Errors, EachIsOneLineSayingWhatIsWrong) {
  auto effect = openBuiltIn(kSeedsAfterSrand1);
  float sample = 0;
  float* channel[2] = {&sample, &sample};
  const struct {
    const char* what;
    std::function<void()> call;
    const char* says;
  } cases[] = {
      {"crashing plug-in", [] { openEffect(CRASHING_VST2_PATH, 10); }, "crashed while loading"},
      {"missing file", [] { openEffect("/no/such/plugin.so"); }, "no such file"},
      {"unknown name", [] { openEffect("NoPluginIsCalledThis"); }, "NoPluginIsCalledThis"},
      {"not prepared", [&] { effect->process(channel, channel, 1); }, "before it was prepared"},
      {"rate 0", [&] { effect->prepare(0, 64, Precision::bits32); }, "sample rate 0 Hz is out of range"},
      {"rate 1e12", [&] { effect->prepare(1e12, 64, Precision::bits32); }, "out of range"},
      {"block 0", [&] { effect->prepare(48000, 0, Precision::bits32); }, "block size 0"},
      {"value above range", [&] { effect->setParameter(0, 1.5); }, "Regen = 1.5 is out of range (0 to 1)"},
      {"NaN value", [&] { effect->setParameter(0, std::nan("")); }, "out of range"},
      {"unknown parameter", [&] { effect->parameterIndex("room"); }, "no parameter \"room\" (it has: Regen, Derez"},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.what << ": no error";
    } catch (const HostError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.what << ": " << e.what();
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << c.what;
    }
  }
  effect->prepare(48000, 64, Precision::bits32);
  std::vector<float> big(65);
  float* bigChannels[2] = {big.data(), big.data()};
  EXPECT_THROW(effect->process(bigChannels, bigChannels, 65), HostError);
  double wide = 0;
  double* wideChannels[2] = {&wide, &wide};
  EXPECT_THROW(effect->process(wideChannels, wideChannels, 1), HostError);  // prepared for 32 bits
}

TEST(Clap, PortsAreMappedAsDeclaredInBothPrecisions) {
  auto effect = openEffect(CLAP_PORTS_PATH);
  EXPECT_EQ(effect->info().inputChannels, (std::vector<int>{1, 1}));
  EXPECT_EQ(effect->info().outputChannels, (std::vector<int>{1, 1}));
  ASSERT_TRUE(effect->info().offers64);
  ASSERT_EQ(effect->info().parameters.size(), 1u);
  EXPECT_EQ(effect->info().parameters[0].id, 7u);
  EXPECT_EQ(effect->info().parameters[0].maxValue, 2.0);
  EXPECT_EQ(effect->valueText(0, 0.5), "0.50x");
  for (Precision precision : {Precision::bits32, Precision::bits64}) {
    effect->prepare(48000, 4, precision);
    effect->setParameter(0, 1.0);
    auto run = [&](auto sample) {
      using Sample = decltype(sample);
      Sample in0[2] = {1, 1}, in1[2] = {3, 3}, out0[2] = {}, out1[2] = {};
      const Sample* ins[2] = {in0, in1};
      Sample* outs[2] = {out0, out1};
      effect->process(ins, outs, 2);
      EXPECT_EQ(out0[0], 1);         // port 0: gain 1
      EXPECT_EQ(out1[1], 6);         // port 1: gain 1, doubled
      effect->setParameter(0, 0.5);  // reaches the plug-in with the next block
      EXPECT_EQ(effect->parameter(0), 0.5);
      effect->process(ins, outs, 2);
      EXPECT_EQ(out1[0], 3);
    };
    if (precision == Precision::bits32) run(0.0f);
    else run(0.0);
  }
}

TEST(Clap, AFailedBlockOrActivationIsAnError) {
  auto failing = openEffect(CLAP_PROCESS_ERROR_PATH);
  failing->prepare(48000, 4, Precision::bits32);
  float in[4] = {}, out[4] = {};
  const float* ins[2] = {in, in};
  float* outs[2] = {out, out};
  try {
    failing->process(ins, outs, 4);
    ADD_FAILURE() << "no error";
  } catch (const HostError& e) {
    EXPECT_EQ(e.what(), std::string(CLAP_PROCESS_ERROR_PATH) + ": the CLAP plug-in reported a processing error");
  }
  auto refusing = openEffect(CLAP_ACTIVATE_PATH);
  try {
    refusing->prepare(48000, 4, Precision::bits32);
    ADD_FAILURE() << "no error";
  } catch (const HostError& e) {
    EXPECT_EQ(e.what(), std::string(CLAP_ACTIVATE_PATH) +
                            ": the CLAP plug-in could not be activated at 48000 Hz with blocks of 4 frames");
  }
  EXPECT_FALSE(refusing->prepared());
}

TEST(Clap, APlugInsRoundingModeStaysInThePlugIn) {
  auto effect = openEffect(CLAP_ROUNDING_PATH);
  effect->prepare(48000, 4, Precision::bits32);
  float in[4] = {}, out[4] = {};
  const float* ins[2] = {in, in};
  float* outs[2] = {out, out};
  effect->process(ins, outs, 4);
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
  volatile double third = 1.0;
  EXPECT_EQ(third / 3.0, 1.0 / 3.0);
}

// Debian's reverbs, where installed (the host test step installs them).
class ThirdParty : public ::testing::TestWithParam<const char*> {};

TEST_P(ThirdParty, RendersFiniteOutputAndKeepsItsState) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "Debian's builds of these plug-ins leak memory of their own, which LeakSanitizer reports";
#endif
  if (!std::filesystem::exists(GetParam())) GTEST_SKIP() << GetParam() << " is not installed";
  auto effect = openEffect(GetParam());
  ASSERT_FALSE(effect->info().name.empty());
  ASSERT_FALSE(effect->info().parameters.empty());
  ASSERT_GE(effect->info().outputs(), 1);
  const int frames = 48000;
  Buffers<float> b(effect->info().inputs(), effect->info().outputs(), frames);
  effect->prepare(48000, 512, Precision::bits32);
  const double low = effect->info().parameters[0].minValue, high = effect->info().parameters[0].maxValue;
  effect->setParameter(0, low + 0.3 * (high - low));
  std::vector<const float*> in(b.in.size());
  std::vector<float*> out(b.out.size());
  for (int at = 0; at < frames; at += 512) {
    for (std::size_t c = 0; c < in.size(); ++c) in[c] = b.in[c].data() + at;
    for (std::size_t c = 0; c < out.size(); ++c) out[c] = b.out[c].data() + at;
    effect->process(in.data(), out.data(), std::min(512, frames - at));
  }
  double energy = 0;
  for (const auto& channel : b.out)
    for (float s : channel) {
      ASSERT_TRUE(std::isfinite(s));
      energy += double(s) * s;
    }
  EXPECT_GT(energy, 0.0);
  const auto state = effect->state();
  auto other = openEffect(GetParam());
  other->setState(state);
  EXPECT_NEAR(other->parameter(0), low + 0.3 * (high - low), 1e-4 * (high - low));
}

// A .vstpreset names the class (its 16 bytes in hex, in order: for Solvane the
// words 'mrwg' 'clas' 'slvn' 0, each in the processor's byte order) and carries
// the values to another instance; a file for another class or cut short is refused.
TEST(Vst3, PresetFilesCarryTheValuesAndNameTheClass) {
  auto first = openEffect(SOLVANE_VST3_BUNDLE);
  first->setParameter(0, 0.125);
  first->setParameter(5, 0.75);
  const std::vector<std::uint8_t> file = first->presetFile();
  ASSERT_GT(file.size(), 48u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "VST3");
  EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 40), "6777726D73616C636E766C7300000000");
  auto second = openEffect(SOLVANE_VST3_BUNDLE);
  second->loadPresetFile(file);
  EXPECT_EQ(second->parameter(0), 0.125);
  EXPECT_EQ(second->parameter(5), 0.75);
  auto otherClass = file;
  otherClass[8] = '0';
  const std::vector<std::uint8_t> cut(file.begin(), file.end() - 10);
  for (const auto& bad : {otherClass, cut}) EXPECT_THROW(second->loadPresetFile(bad), HostError);
  EXPECT_THROW(openBuiltIn(kSeedsAfterSrand1)->presetFile(), HostError);
}

// A VST3 bundle whose file says nothing is found by the effect's own name, in
// any case, along VST3_PATH; a name no plug-in has is still refused.
TEST(Vst3, FoundByTheNameItsFactoryGives) {
  namespace fs = std::filesystem;
  // The name reaches an installed VST 2.4 or CLAP Solvane first.
  for (const char* installed : {"/usr/lib/vst/Solvane.so", "/usr/lib/clap/Solvane.clap",
                                "/usr/local/lib/vst/Solvane.so", "/usr/local/lib/clap/Solvane.clap"})
    if (fs::exists(installed)) GTEST_SKIP() << installed << " is installed";
  const fs::path folder = fs::path(testing::TempDir()) / "vst3-by-name";
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::copy(SOLVANE_VST3_BUNDLE, folder / "x1.vst3", fs::copy_options::recursive);
  setenv("VST3_PATH", folder.c_str(), 1);
  auto effect = openEffect("SOLVANE");
  EXPECT_EQ(effect->info().format, "VST3");
  EXPECT_EQ(effect->info().path, (folder / "x1.vst3").string());
  EXPECT_EQ(effect->info().name, info::kEffectName);
  EXPECT_THROW(openEffect("no plug-in is called this"), HostError);
  unsetenv("VST3_PATH");
  fs::remove_all(folder);
}

// ZamVerb's LV2 bundle ships one preset, "Default": Master 0, Wet/Dry 50, Room 0 (its presets.ttl).
TEST(Lv2, ShippedPresetsLoadByLabel) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "Debian's builds of these plug-ins leak memory of their own, which LeakSanitizer reports";
#endif
  if (!std::filesystem::exists("/usr/lib/lv2/ZamVerb.lv2")) GTEST_SKIP() << "zam-plugins is not installed";
  auto zam = openEffect("/usr/lib/lv2/ZamVerb.lv2");
  EXPECT_EQ(zam->presetNames(), std::vector<std::string>{"Default"});
  const std::size_t wet = zam->parameterIndex("Wet / Dry");
  zam->setParameter(wet, 10.0);
  zam->loadPreset("default");
  EXPECT_EQ(zam->parameter(wet), 50.0);
  try {
    zam->loadPreset("Cathedral");
    ADD_FAILURE() << "no error";
  } catch (const HostError& e) {
    EXPECT_STREQ(e.what(), "ZamVerb: no preset \"Cathedral\" (it has: Default)");
  }
  try {
    openBuiltIn(kSeedsAfterSrand1)->loadPreset("x");
    ADD_FAILURE() << "no error";
  } catch (const HostError& e) {
    EXPECT_STREQ(e.what(), "Solvane: the plug-in ships no presets");
  }
}

INSTANTIATE_TEST_SUITE_P(Debian, ThirdParty,
                         ::testing::Values("/usr/lib/vst/ZamVerb-vst.so", "/usr/lib/clap/ZamVerb.clap",
                                           "/usr/lib/lxvst/DragonflyRoomReverb-vst.so", "/usr/lib/lv2/ZamVerb.lv2",
                                           "/usr/lib/vst3/ZamVerb.vst3", "/usr/lib/lv2/DragonflyPlateReverb.lv2",
                                           "/usr/lib/lv2/DragonflyRoomReverb.lv2"));

// Each rendered twice, on two instances, gives the same bits (Dragonfly's
// LV2 builds through the worker, which they require).
TEST_P(ThirdParty, TwoRendersAreTheSame) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "Debian's builds of these plug-ins leak memory of their own, which LeakSanitizer reports";
#endif
  if (!std::filesystem::exists(GetParam())) GTEST_SKIP() << GetParam() << " is not installed";
  auto once = [&] {
    auto effect = openEffect(GetParam());
    const int frames = 24000;
    Buffers<float> b(effect->info().inputs(), effect->info().outputs(), frames);
    effect->prepare(44100, 300, Precision::bits32);
    std::vector<const float*> in(b.in.size());
    std::vector<float*> out(b.out.size());
    for (int at = 0; at < frames; at += 300) {
      for (std::size_t c = 0; c < in.size(); ++c) in[c] = b.in[c].data() + at;
      for (std::size_t c = 0; c < out.size(); ++c) out[c] = b.out[c].data() + at;
      effect->process(in.data(), out.data(), std::min(300, frames - at));
    }
    return b.out;
  };
  expectBitEqual(once(), once());
}

}  // namespace

namespace {

// The automatic tail of an effect whose output follows its input at once
// ends half a second after the last loud frame; a given tail is as long as given.
TEST(Renderer, TailLengthsFollowTheQuietRule) {
  auto effect = openEffect(CLAP_PORTS_PATH);  // out = in, port 1 doubled; reports no tail
  effect->prepare(48000, 512, Precision::bits64);
  const std::vector<double> loud(4800, 0.5);
  const double* mono[1] = {loud.data()};
  for (const auto& [tail, frames] :
       {std::pair{std::optional<double>{}, 4800 + 24000}, std::pair{std::optional<double>{0.25}, 4800 + 12000},
        std::pair{std::optional<double>{0.0}, 4800}}) {
    effect->reset();
    Renderer<double> renderer(*effect, 1, tail);
    Renderer<double>::Channels out;
    renderer.feed(mono, loud.size(), out);
    while (renderer.tail(1000, out)) {}
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].size(), std::size_t(frames));
    EXPECT_EQ(out[1][4799], 1.0);  // the one channel fed both ports
    EXPECT_FALSE(renderer.tailCut());
  }
}

TEST(Renderer, SolvanesTailNeverEndsBeforeItsWetSignalCanArrive) {
  auto effect = openBuiltIn(kSeedsAfterSrand1);
  effect->prepare(48000, 512, Precision::bits64);
  effect->setParameter(effect->parameterIndex("Dry/Wet"), 0.0);  // dry only: the output falls quiet at once
  effect->setParameter(effect->parameterIndex("Predlay"), 1.0);
  const double arrival = wetArrivalSeconds(*effect);
  EXPECT_GT(arrival, 0.5);  // the longest predelay alone is 15000 ticks
  const std::vector<double> loud(480, 0.5);
  const double* mono[1] = {loud.data()};
  Renderer<double> renderer(*effect, 1, std::nullopt);
  Renderer<double>::Channels out;
  renderer.feed(mono, loud.size(), out);
  while (renderer.tail(4096, out)) {}
  EXPECT_EQ(renderer.tailFrames(), std::llround((arrival + kQuietHold) * 48000));
}

}  // namespace
