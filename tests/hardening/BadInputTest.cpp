// Hostile host input at every entry of the record: the answer is the
// protocol's "no" or the documented clamp, nothing crashes, and what the
// instance already holds (parameters, program name, engine state) survives.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "InProcessHost.h"
#include "plugin/SolvaneInfo.h"

namespace {

using hardening::Instance;
namespace info = solvane::info;
using Params = std::array<float, info::kNumParams>;
constexpr int kDerez = info::parameterIndex(&solvane::ParameterValues::derez);
constexpr int kPredelay = info::parameterIndex(&solvane::ParameterValues::predelay);

// Sends bad arguments to a plug-in through its record and checks both the answer and what the
// instance holds afterwards. The fixture tests first load kStored and kStoredName, then read them
// back with getParameter and programName. Engine state has no getter, so other tests compare
// sound: two instances built after the same std::srand seed get the same noise, and their outputs
// must agree bit for bit. Each such instance must therefore be built right after its own
// std::srand call, and both must process the same sequence of blocks.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Values for every parameter: odd 64ths (kStored), distinct from every
// default (0, 1/2, 1), so a reset would show; even 64ths (kNew), distinct from
// kStored. A table of up to 31 rows fits.
constexpr Params valuesOf(int parity) {
  static_assert(info::kNumParams < 32);
  Params values{};
  for (int i = 0; i < info::kNumParams; ++i) values[std::size_t(i)] = float(2 * i + 1 + parity) / 64.0f;
  return values;
}
constexpr Params kStored = valuesOf(0);

// The defaults, with the first `from` values taken from `first`.
Params defaultsAfter(const Params& first, std::size_t from) {
  Params values{};
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = i < from ? first[i] : info::kParameters[i].defaultValue;
  return values;
}

void setAll(const Instance& plugin, const Params& values) {
  for (int i = 0; i < info::kNumParams; ++i) plugin.setParameter(i, values[std::size_t(i)]);
}
constexpr const char* kStoredName = "Hall A";

// Plain == would report a stored NaN as lost, since NaN never equals itself. Zeros of either sign
// count as the same value, so -0.0f matches an expected 0.0f.
bool sameValue(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

::testing::AssertionResult paramsAre(const Instance& plugin, const Params& expected) {
  const Params actual = plugin.parameters();
  for (std::size_t i = 0; i < actual.size(); ++i)
    if (!sameValue(actual[i], expected[i]))
      return ::testing::AssertionFailure() << "parameter " << i << " is " << actual[i] << ", expected " << expected[i];
  return ::testing::AssertionSuccess();
}

// Two channels of one sample type, with frames known to the test.
template <typename Sample>
struct StereoBuffer {
  explicit StereoBuffer(int frames, Sample fill = 0) : left(frames, fill), right(frames, fill) {}
  // Refreshes the pointers on every call, because a copied buffer would otherwise hand out
  // pointers into the original's vectors. The returned array is a member, so it lives no longer
  // than the buffer.
  Sample** channels() {
    ptrs[0] = left.data();
    ptrs[1] = right.data();
    return ptrs;
  }
  // One generator fills left and then right, so the seed and the length together fix both
  // channels.
  void fillNoise(std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (auto& s : left) s = static_cast<Sample>(dist(rng));
    for (auto& s : right) s = static_cast<Sample>(dist(rng));
  }
  bool allFinite() const {
    for (auto s : left)
      if (!std::isfinite(s)) return false;
    for (auto s : right)
      if (!std::isfinite(s)) return false;
    return true;
  }
  // memcmp is stricter than == on zeros (0.0 and -0.0 differ) and accepts NaNs with identical
  // bits. Comparing the left sizes is enough because the constructor gives both channels the same
  // length.
  bool bitwiseEqual(const StereoBuffer& other) const {
    return left.size() == other.left.size() &&
           std::memcmp(left.data(), other.left.data(), left.size() * sizeof(Sample)) == 0 &&
           std::memcmp(right.data(), other.right.data(), right.size() * sizeof(Sample)) == 0;
  }
  std::vector<Sample> left, right;
  Sample* ptrs[2]{};
};

// The size of out sets the frame count. Two calls with the same seed and size feed identical
// input, which is what lets two instances be compared.
template <typename Sample>
void processNoise(const Instance& plugin, StereoBuffer<Sample>& out, std::uint32_t seed) {
  StereoBuffer<Sample> in(static_cast<int>(out.left.size()));
  in.fillNoise(seed);
  plugin.process(in.channels(), out.channels(), static_cast<vst::VstInt32>(out.left.size()));
}

class BadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plugin_);
    setAll(plugin_, kStored);
    char name[] = "Hall A";
    plugin_.dispatch(vst::effSetProgramName, 0, 0, name);
  }
  void expectStoredIntact() const {
    EXPECT_TRUE(paramsAre(plugin_, kStored));
    EXPECT_EQ(plugin_.programName(), kStoredName);
  }
  Instance plugin_;
};

TEST_F(BadInput, ParameterIndexesOutsideTheSixChangeNothingAndLeaveTextsAsTheyWere) {
  for (vst::VstInt32 index : {-1, info::kNumParams, info::kNumParams + 1, -2, 1000, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(index);
    plugin_.setParameter(index, 0.9f);
    EXPECT_EQ(plugin_.getParameter(index), 0.0f);
    for (auto opcode : {vst::effGetParamName, vst::effGetParamLabel, vst::effGetParamDisplay}) {
      char text[vst::kVstMaxParamStrLen + 1];
      std::memset(text, 'Z', sizeof text);
      plugin_.dispatch(opcode, index, 0, text);
      EXPECT_EQ(std::string(text, sizeof text), std::string(sizeof text, 'Z')) << "opcode " << opcode;
    }
    // An out-of-range index with a chunk request is still a chunk request.
    void* chunk = nullptr;
    EXPECT_EQ(plugin_.dispatch(vst::effGetChunk, index, 0, &chunk), info::kStateSize);
  }
  expectStoredIntact();
}

TEST_F(BadInput, NullPointersOnEveryOpcodeAreRefusedWithoutHarm) {
  struct Args {
    vst::VstInt32 index;
    vst::VstIntPtr value;
    float opt;
  };
  for (Args args : {Args{0, 0, 0.0f}, Args{-1, -1, kNaN}, Args{INT_MAX, 24, -kInf}}) {
    for (vst::VstInt32 opcode = 0; opcode <= vst::effLastOpcode; ++opcode) {
      if (opcode == vst::effClose) continue;
      plugin_.dispatch(opcode, args.index, args.value, nullptr, args.opt);
    }
  }
  for (auto opcode :
       {vst::effGetEffectName, vst::effGetVendorString, vst::effGetProductString, vst::effGetChunk, vst::effSetChunk})
    EXPECT_EQ(plugin_.dispatch(opcode, 0, 24, nullptr), 0) << "opcode " << opcode;
  EXPECT_EQ(plugin_.dispatch(vst::effCanDo, 0, 0, nullptr), -1);
  char empty[] = "";
  EXPECT_EQ(plugin_.dispatch(vst::effCanDo, 0, 0, empty), -1);
  expectStoredIntact();
}

TEST_F(BadInput, OpcodesOutsideTheProtocolAnswerZero) {
  char buffer[256] = {};
  for (vst::VstInt32 opcode : {-1, 80, 81, 1000, INT_MIN, INT_MAX}) {
    EXPECT_EQ(plugin_.dispatch(opcode, 0, 0, nullptr), 0) << opcode;
    EXPECT_EQ(plugin_.dispatch(opcode, 3, 7, buffer, 1.0f), 0) << opcode;
  }
  expectStoredIntact();
}

TEST_F(BadInput, AnEmptyProgramNameIsStoredAsGivenAndALongOneIsCut) {
  char empty[] = "";
  plugin_.dispatch(vst::effSetProgramName, 0, 0, empty);
  EXPECT_EQ(plugin_.programName(), "");
  std::string longName(4096, 'x');
  plugin_.dispatch(vst::effSetProgramName, 0, 0, longName.data());
  // Exactly sized host buffer: a write past 25 bytes is caught by the address sanitizer.
  auto name = std::make_unique<char[]>(vst::kVstMaxProgNameLen + 1);
  plugin_.dispatch(vst::effGetProgramName, 0, 0, name.get());
  EXPECT_EQ(std::string(name.get()), std::string(24, 'x'));
  EXPECT_TRUE(paramsAre(plugin_, kStored));
}

// Frame counts of zero or less: nothing written, nothing in the engine moved.
// A twin made with the same seeds, spared the calls, must then agree bit for bit.
template <typename Sample>
void checkDegenerateFrameCounts() {
  // Seeding again before each construction makes both instances draw the same noise seeds. With a
  // single call the twin would continue the random sequence and differ from the start.
  std::srand(77);
  Instance plugin;
  std::srand(77);
  Instance twin;
  ASSERT_TRUE(plugin && twin);
  StereoBuffer<Sample> warm(300);
  // Gives both engines the same non-trivial history, so a later disturbance has something to
  // disturb. The contents of warm are never checked.
  processNoise(plugin, warm, 1);
  processNoise(twin, warm, 1);

  // Exactly representable in float and double, so an untouched output buffer compares bitwise
  // equal to a fresh one.
  constexpr Sample kSentinel = static_cast<Sample>(12345.0);
  for (vst::VstInt32 frames : {0, -1, -4096, INT_MIN}) {
    SCOPED_TRACE(frames);
    StereoBuffer<Sample> in(16), out(16, kSentinel);
    in.fillNoise(2);
    plugin.process(in.channels(), out.channels(), frames);
    EXPECT_TRUE(out.bitwiseEqual(StereoBuffer<Sample>(16, kSentinel)));
  }
  // If the degenerate calls had advanced the engine in a way that affects its sound, these 1000
  // frames would come out differently from the twin's.
  StereoBuffer<Sample> a(1000), b(1000);
  processNoise(plugin, a, 3);
  processNoise(twin, b, 3);
  EXPECT_TRUE(a.bitwiseEqual(b)) << "a block of zero or fewer frames changed the engine state";
}

TEST(BadFrameCounts, ZeroAndNegativeCountsLeaveBuffersAndStateUntouchedFloat) { checkDegenerateFrameCounts<float>(); }
TEST(BadFrameCounts, ZeroAndNegativeCountsLeaveBuffersAndStateUntouchedDouble) { checkDegenerateFrameCounts<double>(); }

// A chunk of exactly `size` bytes on the heap, so reading past it is caught
// by the address sanitizer. Holds kNew where whole floats fit, then 0xFF.
constexpr Params kNew = valuesOf(1);
std::unique_ptr<unsigned char[]> chunkOf(std::size_t size) {
  auto bytes = std::make_unique<unsigned char[]>(size == 0 ? 1 : size);
  std::memset(bytes.get(), 0xFF, size);
  for (std::size_t i = 0; i < kNew.size() && 4 * i + 4 <= size; ++i) {
    const auto bits = std::bit_cast<std::uint32_t>(kNew[i]);
    for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<unsigned char>(bits >> (8 * b));
  }
  return bytes;
}

TEST_F(BadInput, SetChunkOfEverySizeReadsOnlyWhatItIsGiven) {
  // Shorter than the chunk of 1.0: nothing is restored.
  constexpr std::size_t kFirst = 4 * info::kFirstStateParams;
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, kFirst - 1}) {
    SCOPED_TRACE(size);
    auto bytes = chunkOf(size);
    EXPECT_EQ(plugin_.dispatch(vst::effSetChunk, 0, static_cast<vst::VstIntPtr>(size), bytes.get()), 0);
    expectStoredIntact();
    setAll(plugin_, kStored);
  }
  // A negative size holds no bytes at all, whatever the pointer.
  auto full = chunkOf(24);
  EXPECT_EQ(plugin_.dispatch(vst::effSetChunk, 0, -1, full.get()), 0);
  EXPECT_EQ(plugin_.dispatch(vst::effSetChunk, 1, INT_MIN, full.get()), 0);
  expectStoredIntact();

  // The values it holds, and the defaults for those it lacks.
  for (std::size_t size : {kFirst, kFirst + 1, std::size_t{info::kStateSize}, std::size_t{4096}}) {
    SCOPED_TRACE(size);
    setAll(plugin_, kStored);
    auto bytes = chunkOf(size);
    EXPECT_EQ(plugin_.dispatch(vst::effSetChunk, 1, static_cast<vst::VstIntPtr>(size), bytes.get()), 0);
    EXPECT_TRUE(paramsAre(plugin_, defaultsAfter(kNew, size / 4)));
  }
  EXPECT_EQ(plugin_.programName(), kStoredName);
}

TEST_F(BadInput, SetChunkClampsInfinitiesAndHugeValuesAndKeepsNaN) {
  // Each hostile value and its clamp, in turn over the parameters.
  const float hostile[] = {-kInf, kInf, kNaN, 1e30f, -1e30f, -0.0f};
  const float clamped[] = {0.0f, 1.0f, kNaN, 1.0f, 0.0f, 0.0f};
  Params given{}, expected{};
  for (std::size_t i = 0; i < given.size(); ++i) {
    given[i] = hostile[i % std::size(hostile)];
    expected[i] = clamped[i % std::size(hostile)];
  }
  unsigned char bytes[info::kStateSize];
  std::memcpy(bytes, given.data(), sizeof bytes);  // little-endian host
  plugin_.dispatch(vst::effSetChunk, 0, sizeof bytes, bytes);
  EXPECT_TRUE(paramsAre(plugin_, expected));
  void* chunk = nullptr;
  ASSERT_EQ(plugin_.dispatch(vst::effGetChunk, 0, 0, &chunk), info::kStateSize);
  Params back{};
  std::memcpy(back.data(), chunk, sizeof bytes);
  for (std::size_t i = 0; i < back.size(); ++i) EXPECT_TRUE(sameValue(back[i], expected[i])) << i;
}

TEST_F(BadInput, DisplayOfHostileValuesStaysInsideItsEightCharacters) {
  struct Case {
    float value;
    const char* text;
  };  // text null: any terminated text
  const Case cases[] = {{kNaN, nullptr},
                        {kInf, "Huge!"},
                        {-kInf, "Huge!"},
                        {1e30f, "Huge!"},
                        {-1e30f, "Huge!"},
                        {std::numeric_limits<float>::max(), "Huge!"},
                        {-1e7f, "Huge!"},
                        {1e8f, "Huge!"},
                        {std::numeric_limits<float>::denorm_min(), nullptr},
                        {-std::numeric_limits<float>::denorm_min(), nullptr},
                        {-0.0f, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    for (int index = 0; index < info::kNumParams; ++index) {
      plugin_.setParameter(index, c.value);
      EXPECT_TRUE(sameValue(plugin_.getParameter(index), c.value));
      char text[64];
      std::memset(text, 'Z', sizeof text);
      plugin_.dispatch(vst::effGetParamDisplay, index, 0, text);
      const std::size_t length = strnlen(text, vst::kVstMaxParamStrLen + 1);
      ASSERT_LE(length, 8u);
      EXPECT_EQ(std::string(text + 9, sizeof text - 9), std::string(sizeof text - 9, 'Z'));
      if (c.text) {
        EXPECT_STREQ(text, c.text);
      }
      plugin_.setParameter(index, kStored[std::size_t(index)]);
    }
  }
  expectStoredIntact();
}

// Runs the same noise through two instances made with the same noise seeds,
// both sample types, and tells whether every output sample agrees bit for bit.
using InstanceSetup = std::function<void(Instance&)>;
// Each instance takes float and double blocks in turn, so both sample types share one engine
// history. Setup runs after construction and before the first block. The flag finite covers only
// the output of a, which also speaks for b when the result is true.
bool sameOutput(const InstanceSetup& setupA, const InstanceSetup& setupB, bool* finite = nullptr) {
  std::srand(99);
  Instance a;
  std::srand(99);
  Instance b;
  setupA(a);
  setupB(b);
  bool same = true, allFinite = true;
  // 36000 frames: past the longest predelay (15000 ticks, 30000 frames at Derez 1).
  for (std::uint32_t block = 0; block < 30; ++block) {
    StereoBuffer<float> fa(700), fb(700);
    StereoBuffer<double> da(500), db(500);
    processNoise(a, fa, block);
    processNoise(b, fb, block);
    processNoise(a, da, 100 + block);
    processNoise(b, db, 100 + block);
    same &= fa.bitwiseEqual(fb) && da.bitwiseEqual(db);
    allFinite &= fa.allFinite() && da.allFinite();
  }
  if (finite) *finite = allFinite;
  return same;
}

InstanceSetup withParameter(int index, float value) {
  // Captures by value because the lambda outlives this call's arguments.
  return [=](Instance& p) { p.setParameter(index, value); };
}

// Out-of-range Derez and Predlay are absorbed by the clamps of the block set-up,
// so each hostile value sounds exactly like the in-range value it clamps to.
TEST(HostileParameterValues, DerezAndPredelayOutsideTheRangeSoundLikeTheirClamp) {
  struct Case {
    int index;
    float value;
    float soundsLike;
  };
  const Case cases[] = {
      {kDerez, kNaN, 0.0f},     {kDerez, -1.0f, 0.0f},         {kDerez, -1e30f, 0.0f},    {kDerez, 2.0f, 1.0f},
      {kDerez, 1e30f, 1.0f},    {kPredelay, -1.0f, 0.0f},      {kPredelay, -1e30f, 0.0f}, {kPredelay, 2.0f, 1.0f},
      {kPredelay, 1e30f, 1.0f}, {kPredelay, 1.0000001f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "parameter " << c.index << " = " << c.value);
    bool finite = false;
    EXPECT_TRUE(sameOutput(withParameter(c.index, c.value), withParameter(c.index, c.soundsLike), &finite));
    EXPECT_TRUE(finite);
  }
}

// Any value at all in any parameter: processing goes on and the value stays stored.
TEST(HostileParameterValues, ProcessingSurvivesAnyValueInAnyParameter) {
  const float values[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, -1.0f, 2.0f};
  for (int index = 0; index < info::kNumParams; ++index) {
    for (float value : values) {
      SCOPED_TRACE(::testing::Message() << "parameter " << index << " = " << value);
      Instance plugin;
      ASSERT_TRUE(plugin);
      plugin.setParameter(index, value);
      StereoBuffer<float> f(700);
      StereoBuffer<double> d(700);
      processNoise(plugin, f, 4);
      processNoise(plugin, d, 5);
      EXPECT_TRUE(sameValue(plugin.getParameter(index), value));
    }
  }
}

// Whatever the rate, the decimation step clamps to 1 or to 0.0005, so the
// effect sounds exactly like it does at 44100 Hz with Derez 1 or Derez 0.
TEST(HostileSampleRates, EveryRateClampsTheDecimationStep) {
  struct Case {
    float rate;
    float derezAt44100;
  };
  const Case cases[] = {{0.0f, 1.0f},      {1.0f, 1.0f}, {std::numeric_limits<float>::min(), 1.0f},
                        {-44100.0f, 0.0f}, {1e9f, 0.0f}, {std::numeric_limits<float>::max(), 0.0f},
                        {kNaN, 0.0f},      {kInf, 0.0f}, {-kInf, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    auto stored = [](Instance& p) { setAll(p, kStored); };
    InstanceSetup atRate = [&](Instance& p) {
      stored(p);
      p.dispatch(vst::effSetSampleRate, 0, 0, nullptr, c.rate);
    };
    InstanceSetup reference = [&](Instance& p) {
      stored(p);
      p.setParameter(kDerez, c.derezAt44100);
    };
    bool finite = false;
    EXPECT_TRUE(sameOutput(atRate, reference, &finite));
    EXPECT_TRUE(finite);
  }
  Instance plugin;
  setAll(plugin, kStored);
  plugin.dispatch(vst::effSetSampleRate, 0, 0, nullptr, kNaN);
  EXPECT_TRUE(paramsAre(plugin, kStored));
}

TEST_F(BadInput, BlockSizeAndSuspendCallsWithNonsenseValuesChangeNothingStored) {
  for (vst::VstIntPtr value :
       {vst::VstIntPtr{0}, vst::VstIntPtr{-1}, vst::VstIntPtr{INT_MIN}, std::numeric_limits<vst::VstIntPtr>::max()}) {
    plugin_.dispatch(vst::effSetBlockSize, 0, value);
    plugin_.dispatch(vst::effMainsChanged, 0, value);
    plugin_.dispatch(vst::effSetProcessPrecision, 0, value);
    plugin_.dispatch(vst::effSetProgram, 0, value);
  }
  StereoBuffer<float> out(64);
  processNoise(plugin_, out, 8);
  EXPECT_TRUE(out.allFinite());
  expectStoredIntact();
}

}  // namespace
