// The versioned state block of the VST3 and CLAP plug-ins, and the VST 2.4
// chunk's decoding, against blocks laid out by hand: what 1.0 wrote, what this
// build writes, what a later or an earlier build would write, and damage.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "plugin/PluginCore.h"
#include "plugin/SavedState.h"

namespace {

using solvane::PluginCore;
namespace state = solvane::state;
namespace info = solvane::info;
using Bytes = std::vector<unsigned char>;

void put32(Bytes& b, std::uint32_t w) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(w >> (8 * i)));
}
void putFloats(Bytes& b, const std::vector<float>& values) {
  for (float v : values) {
    std::uint32_t w = 0;
    std::memcpy(&w, &v, 4);
    put32(b, w);
  }
}
// "SLVS", the layout version and the count of values, then the values.
Bytes marked(std::uint16_t version, std::uint16_t count, const std::vector<float>& values) {
  Bytes b = {'S',
             'L',
             'V',
             'S',
             static_cast<unsigned char>(version),
             static_cast<unsigned char>(version >> 8),
             static_cast<unsigned char>(count),
             static_cast<unsigned char>(count >> 8)};
  putFloats(b, values);
  return b;
}
Bytes plain(const std::vector<float>& values) {
  Bytes b;
  putFloats(b, values);
  return b;
}

// The six values of a 1.0 session.
const std::vector<float> kSaved = {0.7f, 0.25f, 0.3f, 0.8f, 0.1f, 0.9f};

std::vector<float> asVector(const PluginCore::State& s) { return {s.begin(), s.end()}; }
// What a block holding `given` restores in this build: the values it knows
// of, the defaults of the others.
std::vector<float> restored(const std::vector<float>& given) {
  std::vector<float> v;
  for (std::size_t i = 0; i < info::kParameters.size(); ++i)
    v.push_back(i < given.size() ? given[i] : info::kParameters[i].defaultValue);
  return v;
}
const std::vector<float> kUntouched(info::kNumParams, 0.125f);

TEST(SavedState, ThisBuildWritesVersionOneWithEveryValue) {
  PluginCore::State values;
  std::vector<float> expected;
  expected.reserve(values.size());
  for (int i = 0; i < info::kNumParams; ++i) expected.push_back(values[i] = 0.0625f * static_cast<float>(i + 1));
  unsigned char bytes[state::kSize];
  state::encode(values, bytes);
  EXPECT_EQ(Bytes(bytes, bytes + sizeof bytes), marked(1, info::kNumParams, expected));
}

TEST(SavedState, ReadsEveryVersionItKnowsOf) {
  std::vector<float> more = restored(kSaved);
  more.insert(more.end(), {0.33f, 0.66f});
  Bytes later = marked(2, static_cast<std::uint16_t>(more.size()), more);
  put32(later, 0xDEADBEEF);  // whatever a later layout keeps after its values
  const Bytes withNaN = plain({-0.25f, 1.5f, std::numeric_limits<float>::quiet_NaN(), 0.0f, 1.0f, 0.75f});
  struct Case {
    const char* what;
    Bytes block;
    std::vector<float> expected;
  } cases[] = {
      {"1.0: six floats alone", plain(kSaved), restored(kSaved)},
      {"version 1", marked(1, 6, kSaved), restored(kSaved)},
      {"a later version with more values and more after them", later, restored(kSaved)},
      {"fewer values: the rest at their defaults", marked(1, 2, {0.7f, 0.25f}), restored({0.7f, 0.25f})},
      {"values clamped into 0..1", marked(1, 6, {-0.25f, 1.5f, 0.3f, 0.0f, 1.0f, 0.75f}),
       restored({0.0f, 1.0f, 0.3f, 0.0f, 1.0f, 0.75f})},
  };
  for (const Case& c : cases) {
    PluginCore::State values{};
    ASSERT_TRUE(state::decode(c.block.data(), c.block.size(), values)) << c.what;
    EXPECT_EQ(asVector(values), c.expected) << c.what;
  }
  PluginCore::State values{};
  ASSERT_TRUE(state::decode(withNaN.data(), withNaN.size(), values));
  EXPECT_EQ(values[0], 0.0f);
  EXPECT_EQ(values[1], 1.0f);
  EXPECT_TRUE(std::isnan(values[2]));
}

TEST(SavedState, MalformedBlocksRestoreNothing) {
  Bytes versionOneWithMore = marked(1, 6, kSaved);
  versionOneWithMore.push_back(0);
  Bytes tooLong = marked(2, 6, kSaved);
  tooLong.resize(4097, 0);
  Bytes otherMark = marked(1, 6, kSaved);
  otherMark[3] = 'T';
  struct Case {
    const char* what;
    Bytes block;
  } cases[] = {
      {"empty", {}},
      {"23 bytes", Bytes(23, 0x3f)},
      {"25 bytes unmarked", Bytes(25, 0x3f)},
      {"seven floats unmarked", plain({0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f})},
      {"five floats unmarked", plain({0.1f, 0.1f, 0.1f, 0.1f, 0.1f})},
      {"the header alone", marked(1, 0, {})},
      {"no values", marked(2, 0, {})},
      {"version 0", marked(0, 6, kSaved)},
      {"version 1 with bytes after its values", versionOneWithMore},
      {"fewer values than its count", marked(2, 9, kSaved)},
      {"a count beyond the block", marked(3, 0xFFFF, kSaved)},
      {"longer than 4096 bytes", tooLong},
      {"another mark, 32 bytes", otherMark},
  };
  for (const Case& c : cases) {
    PluginCore::State values;
    values.fill(0.125f);
    EXPECT_FALSE(state::decode(c.block.data(), c.block.size(), values)) << c.what;
    EXPECT_EQ(asVector(values), kUntouched) << c.what;
  }
  PluginCore::State values{};
  EXPECT_FALSE(state::decode(nullptr, 24, values));
}

// The VST 2.4 chunk has no mark: it is the values alone, and reads whatever
// count of them it holds from the six of 1.0 on.
TEST(Vst2ChunkDecoding, ReadsSixValuesOrMoreAndNothingShorter) {
  PluginCore::State values{};
  ASSERT_TRUE(PluginCore::decodeState(plain(kSaved).data(), 24, values));
  EXPECT_EQ(asVector(values), restored(kSaved));
  std::vector<float> more = restored(kSaved);
  more.push_back(0.4f);
  Bytes seven = plain(more);
  seven.push_back(0xAB);  // a tail of less than a value
  ASSERT_TRUE(PluginCore::decodeState(seven.data(), seven.size(), values));
  EXPECT_EQ(asVector(values), restored(kSaved));
  for (std::size_t size : {0u, 4u, 20u, 23u}) {
    values.fill(0.125f);
    EXPECT_FALSE(PluginCore::decodeState(seven.data(), size, values)) << size;
    EXPECT_EQ(asVector(values), kUntouched) << size;
  }
  // A block of the VST3 and CLAP layout gives its values (a preset saved
  // through the CLAP build holds one); a damaged one reads as values alone.
  const Bytes block = marked(1, 2, {0.7f, 0.25f});
  ASSERT_TRUE(PluginCore::decodeState(block.data(), block.size(), values));
  EXPECT_EQ(asVector(values), restored({0.7f, 0.25f}));
  Bytes damaged = marked(0, 6, kSaved);
  ASSERT_TRUE(PluginCore::decodeState(damaged.data(), damaged.size(), values));
  // "SLVS" as a float is about 9.2e11, clamped to 1; version 0 and count 6 a denormal.
  EXPECT_EQ(values[0], 1.0f);
  EXPECT_EQ(values[1], std::bit_cast<float>(std::uint32_t{0x00060000}));
  EXPECT_EQ(std::vector<float>(values.begin() + 2, values.begin() + 6),
            std::vector<float>(kSaved.begin(), kSaved.begin() + 4));

  // Fewer values than this build knows give the defaults for the rest.
  PluginCore::decodeValues(seven.data(), 1, values);
  EXPECT_EQ(asVector(values), restored({0.7f}));
  PluginCore::decodeValues(seven.data(), 0, values);
  EXPECT_EQ(asVector(values), restored({}));
}

}  // namespace
