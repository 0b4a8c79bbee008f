// The saved state (the values as little-endian 32-bit floats: 24 bytes for
// the six of 1.0) and the program name, through the dispatcher.
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "PluginHost.h"
#include "plugin/SolvaneInfo.h"

namespace {

using namespace plugintest;
using Bytes = std::vector<unsigned char>;
namespace info = solvane::info;
// Typed like the dispatcher's return value, so the size checks compare equal types.
constexpr vst::VstIntPtr kChunkSize = info::kStateSize;

// Shifts the lowest byte out first, so the result doesn't depend on the machine's byte order:
// 0x3F800000 (1.0f) becomes 00 00 80 3F.
Bytes littleEndian(std::initializer_list<std::uint32_t> words) {
  Bytes bytes;
  for (std::uint32_t w : words)
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<unsigned char>(w >> (8 * b)));
  return bytes;
}

// Returns a copy, because the plug-in hands out the same address on later calls and may have new
// values there by then. A wrong size or a null pointer gives an empty vector, so the caller's
// comparison fails without reading through a bad pointer. `address` receives the raw pointer for
// tests that compare identity.
Bytes chunkOf(const vst::HostedPlugin& plugin, vst::VstInt32 index = 1, void** address = nullptr) {
  void* data = nullptr;
  const vst::VstIntPtr size = plugin.dispatch(vst::effGetChunk, index, 0, &data);
  EXPECT_EQ(size, kChunkSize);
  if (address) *address = data;
  if (!data || size != kChunkSize) return {};
  const auto* p = static_cast<const unsigned char*>(data);
  return Bytes(p, p + size);
}

// The chunk of `words` followed by the table's defaults for the parameters
// after them (none while there are six).
Bytes chunkWith(std::initializer_list<std::uint32_t> words) {
  Bytes bytes = littleEndian(words);
  // Starts after the given words, which stand for the first parameters; six words against a table
  // of six add nothing.
  for (std::size_t i = words.size(); i < info::kParameters.size(); ++i) {
    const auto bits = std::bit_cast<std::uint32_t>(info::kParameters[i].defaultValue);
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<unsigned char>(bits >> (8 * b)));
  }
  return bytes;
}

// `size` is what the host claims and is independent of `bytes.size()`, so it must not exceed the
// bytes really passed. `bytes` is a copy that dies on return; values read back later must
// therefore be the plug-in's own.
vst::VstIntPtr setChunk(const vst::HostedPlugin& plugin, Bytes bytes, vst::VstIntPtr size, vst::VstInt32 index = 1) {
  return plugin.dispatch(vst::effSetChunk, index, size, bytes.data());
}

// 0.5, 1.0, 0.5, 0.5, 0.0, 0.5
const Bytes kDefaultChunk = chunkWith({0x3F000000, 0x3F800000, 0x3F000000, 0x3F000000, 0x00000000, 0x3F000000});

TEST(Chunk, AfterCreationHoldsTheDefaults) {
  auto plugin = loadPlugin();
  ASSERT_TRUE(plugin);
  void* bank = nullptr;
  void* program = nullptr;
  EXPECT_EQ(chunkOf(*plugin, 0, &bank), kDefaultChunk);
  EXPECT_EQ(chunkOf(*plugin, 1, &program), kDefaultChunk);
  // Index 0 asks for the bank and index 1 for the program; with one program both are the same
  // block in the same buffer.
  EXPECT_EQ(bank, program);
}

// The address is taken before the two parameter changes and again after them. Parameters 2 and 4
// are the third and fifth words: 0.3f is 0x3E99999A and 1.0f is 0x3F800000.
TEST(Chunk, SameAddressEveryTimeWithTheValuesOfTheCall) {
  auto plugin = loadPlugin();
  ASSERT_TRUE(plugin);
  void* first = nullptr;
  void* second = nullptr;
  chunkOf(*plugin, 0, &first);
  plugin->setParameter(2, 0.3f);
  plugin->setParameter(4, 1.0f);
  const Bytes expected = chunkWith({0x3F000000, 0x3F800000, 0x3E99999A, 0x3F000000, 0x3F800000, 0x3F000000});
  EXPECT_EQ(chunkOf(*plugin, 1, &second), expected);
  EXPECT_EQ(first, second);
}

TEST(Chunk, RestoreClampsIntoZeroToOne) {
  auto plugin = loadPlugin();
  ASSERT_TRUE(plugin);
  // -0.25, 1.5, 0.3, 0.0, 1.0, 0.75
  const Bytes block = littleEndian({0xBE800000, 0x3FC00000, 0x3E99999A, 0x00000000, 0x3F800000, 0x3F400000});
  EXPECT_EQ(setChunk(*plugin, block, 24), 0);
  const float expected[6] = {0.0f, 1.0f, 0.3f, 0.0f, 1.0f, 0.75f};
  for (vst::VstInt32 i = 0; i < 6; ++i) EXPECT_EQ(plugin->getParameter(i), expected[i]) << i;
  // Saving again must give the clamped values, not the bytes that came in: -0.25 went in as
  // 0xBE800000 and comes out as 0.
  EXPECT_EQ(chunkOf(*plugin), chunkWith({0, 0x3F800000, 0x3E99999A, 0, 0x3F800000, 0x3F400000}));
}

TEST(Chunk, RestoreKeepsNaNAndClampsInfinities) {
  auto plugin = loadPlugin();
  ASSERT_TRUE(plugin);
  // quiet NaN with a payload, +inf, -inf, -0.0, smallest denormal, 1 + 1 ulp
  const Bytes block = littleEndian({0x7FC00123, 0x7F800000, 0xFF800000, 0x80000000, 0x00000001, 0x3F800001});
  EXPECT_EQ(setChunk(*plugin, block, 24, 0), 0);
  // Compared as bytes because floats would hide the differences: NaN equals nothing, and -0.0
  // equals 0.0. The NaN keeps its payload 0x123, -0.0 keeps its sign as it is not below 0, and the
  // denormal must not be flushed to zero. One ulp above 1 comes down to exactly 0x3F800000.
  EXPECT_EQ(chunkOf(*plugin), chunkWith({0x7FC00123, 0x3F800000, 0, 0x80000000, 0x00000001, 0x3F800000}));
  EXPECT_TRUE(std::isnan(plugin->getParameter(0)));
}

TEST(Chunk, LongerBlockUsesItsFirst24Bytes) {
  auto plugin = loadPlugin();
  ASSERT_TRUE(plugin);
  // The two surplus words are 1.0, unlike the 0.25 before them, so a value read from the wrong
  // place would show.
  Bytes block = littleEndian({0x3E800000, 0x3E800000, 0x3E800000, 0x3E800000, 0x3E800000, 0x3E800000,  // 0.25
                              0x3F800000, 0x3F800000});
  EXPECT_EQ(setChunk(*plugin, block, 32), 0);
  for (vst::VstInt32 i = 0; i < 6; ++i) EXPECT_EQ(plugin->getParameter(i), 0.25f) << i;
}

TEST(Chunk, BlocksThatCannotHoldAllSixValuesRestoreNothing) {
  auto plugin = loadPlugin();
  ASSERT_TRUE(plugin);
  // 0.25 is not the default of any of the six parameters, so even a partial restore would change
  // the chunk compared below.
  Bytes block = littleEndian({0x3E800000, 0x3E800000, 0x3E800000, 0x3E800000, 0x3E800000, 0x3E800000});
  // 23 is one byte short of six floats. The negative sizes would turn into huge counts if they
  // were converted to unsigned before the check.
  for (vst::VstIntPtr size : {vst::VstIntPtr{0}, vst::VstIntPtr{4}, vst::VstIntPtr{20}, vst::VstIntPtr{23},
                              vst::VstIntPtr{-1}, vst::VstIntPtr{-24}}) {
    // Only `size` bytes are given; the rest lies beyond the host's block.
    Bytes shortBlock(block.begin(), block.begin() + (size > 0 ? size : 0));
    // An empty vector's data() may be null, which would test the null case instead. Sizes of 0 and
    // below therefore get the full block's pointer, and the size alone has to stop the restore.
    EXPECT_EQ(plugin->dispatch(vst::effSetChunk, 1, size, shortBlock.empty() ? block.data() : shortBlock.data()), 0);
    EXPECT_EQ(chunkOf(*plugin), kDefaultChunk) << "size " << size;
  }
  // A null pointer with a valid size is answered with 0 in both directions, and the values stay as
  // they were.
  EXPECT_EQ(plugin->dispatch(vst::effSetChunk, 1, 24, nullptr), 0);
  EXPECT_EQ(plugin->dispatch(vst::effGetChunk, 1, 0, nullptr), 0);
  EXPECT_EQ(chunkOf(*plugin), kDefaultChunk);
}

TEST(Chunk, RestoreLeavesTheProgramNameAlone) {
  auto plugin = loadPlugin();
  ASSERT_TRUE(plugin);
  std::string name = "Hall";
  plugin->dispatch(vst::effSetProgramName, 0, 0, name.data());
  // The block holds values only, so restoring it has no name to set; "Hall" must survive even
  // though the parameters are written.
  setChunk(*plugin, kDefaultChunk, 24);
  EXPECT_EQ(readText(*plugin, vst::effGetProgramName, 0, 24), "Hall");
}

// The cases share one plug-in and their order matters: "Short" follows a name of 24 characters, so
// leftovers of the longer one would be read back.
TEST(ProgramName, DefaultRenameAndTruncation) {
  auto plugin = loadPlugin();
  ASSERT_TRUE(plugin);
  EXPECT_EQ(readText(*plugin, vst::effGetProgramName, 0, 24), "Default");
  struct Case {
    std::string given, kept;
  } cases[] = {
      {"abcdefghijklmnopqrstuvwxyz0123", "abcdefghijklmnopqrstuvwx"},  // 30 -> 24
      {"exactly twenty-four char", "exactly twenty-four char"},
      {"Short", "Short"},  // no tail of the longer name left behind
      {"", ""},
  };
  for (Case& c : cases) {
    EXPECT_EQ(plugin->dispatch(vst::effSetProgramName, 0, 0, c.given.data()), 0);
    EXPECT_EQ(readText(*plugin, vst::effGetProgramName, 0, 24), c.kept) << c.given;
  }
  std::string kept = "Kept";
  plugin->dispatch(vst::effSetProgramName, 0, 0, kept.data());
  // A null name is ignored, unlike the empty string above, which does replace the name.
  plugin->dispatch(vst::effSetProgramName, 0, 0, nullptr);
  EXPECT_EQ(readText(*plugin, vst::effGetProgramName, 0, 24), "Kept");
}

}  // namespace
