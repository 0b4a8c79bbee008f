/*
 * Checks reading and writing of preset files against bytes laid out by hand, so that an error made
 * alike in the encoder and the decoder cannot cancel out. word and text append the big-endian
 * fields, and programChunkFile joins them into a whole file that serves as the expected output, as
 * valid input and as the base for damaged copies. Parameter lists and banks are built in place
 * because their layouts differ.
 */
#include "cli/render/Preset.h"

#include <gtest/gtest.h>

#include <cstring>

namespace solvane::cli {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The highest byte goes first: 1000 is 0x3E8 and becomes 00 00 03 E8.
void word(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(std::uint8_t(v >> s));
}
// Always appends exactly `field` bytes: "Hall" in 28 gives 4 letters and 24 zeros, and a longer
// text would be cut without a terminator.
void text(Bytes& b, const char* t, std::size_t field) {
  const std::size_t n = std::strlen(t);
  for (std::size_t i = 0; i < field; ++i) b.push_back(i < n ? std::uint8_t(t[i]) : 0);
}

// A program chunk file laid out by hand: "CcnK", size, "FPCh", 1, ID, version,
// parameter count, 28-byte name, chunk size, chunk.
Bytes programChunkFile(const Bytes& chunk, std::uint32_t id = 0x736c766e) {
  Bytes b;
  word(b, 0x43636e4b);
  // The size leaves out the magic and itself: a 60-byte header less 8 is 52, so a 24-byte chunk
  // gives 76 in a file of 84 bytes.
  word(b, std::uint32_t(52 + chunk.size()));
  word(b, 0x46504368);
  word(b, 1);
  word(b, id);
  word(b, 1000);
  word(b, 6);
  text(b, "Hall", 28);
  word(b, std::uint32_t(chunk.size()));
  b.insert(b.end(), chunk.begin(), chunk.end());
  return b;
}

// The damage cases below count on these being 24 bytes.
const Bytes kChunk = {0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0x3F, 0xCD, 0xCC, 0x4C, 0x3E,
                      0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F};

TEST(PresetFile, WritesProgramChunkWithBigEndianHeaderAndChunkAsItStands) {
  Preset p;
  p.kind = PresetKind::programChunk;
  p.uniqueId = 0x736c766e;
  p.pluginVersion = 1000;
  p.count = 6;
  p.programName = "Hall";
  p.chunk = kChunk;
  EXPECT_EQ(encodePreset(p), programChunkFile(kChunk));
}

TEST(PresetFile, ReadsProgramChunk) {
  const Preset p = decodePreset(programChunkFile(kChunk));
  EXPECT_EQ(p.kind, PresetKind::programChunk);
  EXPECT_EQ(p.uniqueId, 0x736c766e);
  EXPECT_EQ(p.pluginVersion, 1000);
  EXPECT_EQ(p.count, 6);
  EXPECT_EQ(p.programName, "Hall");
  EXPECT_EQ(p.chunk, kChunk);
}

TEST(PresetFile, ParameterListHoldsBigEndianFloatsBothWays) {
  Bytes b;
  word(b, 0x43636e4b);
  // 28 bytes of fields and 28 of name, less the first 8, make 48; two 4-byte floats add 8.
  word(b, 48 + 8);
  word(b, 0x4678436b);  // FxCk
  word(b, 1);
  word(b, 0x41424344);
  word(b, 3);
  word(b, 2);
  text(b, "Two", 28);
  word(b, 0x3F000000);  // 0.5
  word(b, 0x3E800000);  // 0.25
  const Preset p = decodePreset(b);
  EXPECT_EQ(p.kind, PresetKind::programValues);
  EXPECT_EQ(p.values, (std::vector<float>{0.5f, 0.25f}));
  EXPECT_EQ(encodePreset(p), b);
}

TEST(PresetFile, ReadsBankChunkAfterReservedField) {
  Bytes b;
  word(b, 0x43636e4b);
  // 28 bytes of fields, 128 reserved and 4 of chunk size, less the first 8, make 152; the chunk
  // adds 3.
  word(b, 152 + 3);
  word(b, 0x46424368);  // FBCh
  word(b, 2);
  word(b, 0x736c766e);
  word(b, 1);
  word(b, 1);
  b.resize(b.size() + 128, 0);
  word(b, 3);
  b.insert(b.end(), {7, 8, 9});
  const Preset p = decodePreset(b);
  EXPECT_EQ(p.kind, PresetKind::bankChunk);
  EXPECT_EQ(p.chunk, (Bytes{7, 8, 9}));
}

TEST(PresetFile, RejectsDamagedFiles) {
  const Bytes good = programChunkFile(kChunk);
  struct Case {
    const char* what;
    Bytes bytes;
  };
  std::vector<Case> cases;
  // The cuts run from an empty file, through the header and the chunk size field (59), to no chunk
  // at all (60) and one byte short of the full 84 (83).
  for (std::size_t cut : {0u, 3u, 8u, 20u, 40u, 59u, 60u, 83u})
    cases.push_back({"truncated", Bytes(good.begin(), good.begin() + cut)});
  Bytes magic = good;
  magic[0] = 'X';
  cases.push_back({"wrong magic", magic});
  Bytes kind = good;
  // Byte 11 is the last of the third word, the kind; byte 15 below ends the format version.
  kind[11] = 'x';
  cases.push_back({"unknown kind", kind});
  Bytes version = good;
  version[15] = 9;
  cases.push_back({"unknown format version", version});
  Bytes chunkTooLong = good;
  chunkTooLong[59] = 25;  // chunk size 25 with 24 bytes left
  cases.push_back({"chunk past the end", chunkTooLong});
  Bytes sizeTooLong = good;
  sizeTooLong[7] += 1;  // size field one more than the file holds
  cases.push_back({"size field past the end", sizeTooLong});
  for (const auto& c : cases) EXPECT_THROW(decodePreset(c.bytes), PresetError) << c.what;
}

TEST(PresetFile, AcceptsOnlyItsOwnPlugin) {
  const Preset p = decodePreset(programChunkFile(kChunk, 0x61626364));
  EXPECT_NO_THROW(requireSamePlugin(p, 0x61626364));
  try {
    requireSamePlugin(p, 0x736c766e);
    FAIL() << "accepted another plug-in's preset";
  } catch (const PresetError& e) {
    // The message must show the ID found in the file, as characters, not the one asked for.
    EXPECT_NE(std::string(e.what()).find("'abcd'"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace solvane::cli
