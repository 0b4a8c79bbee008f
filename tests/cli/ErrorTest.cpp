// Every refusal: a non-zero exit, one line naming the file and the cause, and
// nothing left in the output folder (no output, no temporary).
#include <gtest/gtest.h>

#include <fstream>

#include "Harness.h"

namespace solvane::clitest {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so the file is flushed and closed when the statement ends; binary
// mode keeps the bytes exactly as given.
void writeBytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Builds an 84-byte preset: a 60-byte header and 24 zero bytes of data. `id` must have four
// characters, or the fixed sizes below no longer fit. `cut` drops bytes from the end but leaves
// the size fields alone, so a cut of 5 gives 79 bytes that still announce 84.
std::string presetFile(const char* id, std::size_t cut = 0) {
  std::string b = "CcnK";
  // Appends 32 bits with the highest byte first; the cast to char keeps the low eight bits of each
  // shift, so 76 becomes 00 00 00 4C.
  auto word = [&b](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b += char(v >> s);
  };
  // Counts what follows this field: 52 more header bytes, from "FPCh" through the data length, and
  // then the 24 data bytes. With the 8 bytes up to here that makes 84.
  word(52 + 24);
  b += "FPCh";
  word(1);
  b += id;
  word(1);
  word(6);
  b += std::string(28, '\0');
  // Length of the data block appended next; it has to agree with the 24 counted in the size above.
  word(24);
  b += std::string(24, '\0');
  return cut ? b.substr(0, b.size() - cut) : b;
}

// A 16-bit stereo WAV whose header announces `promised` bytes of audio but
// which holds only `held` (a download or copy cut short).
std::string wavCutShort(std::uint32_t promised, std::uint32_t held) {
  std::string b;
  // Appends the lowest `bytes` bytes of `v`, low byte first as RIFF wants: 44100 in four bytes is
  // 44 AC 00 00.
  auto le = [&b](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b += char(v >> (8 * i));
  };
  b += "RIFF";
  // 36 is "WAVE" (4), the whole format chunk (24) and the head of the data chunk (8). It adds the
  // promised length, not the held one, so both size fields tell the same story.
  le(36 + promised, 4);
  b += "WAVEfmt ";
  // PCM, two channels, 44100 Hz, bytes per second, 4 bytes per frame, 16 bits. The 4 bytes per
  // frame turn 250000 promised bytes into the 62500 frames the test looks for in the message.
  le(16, 4), le(1, 2), le(2, 2), le(44100, 4), le(44100 * 4, 4), le(4, 2), le(16, 2);
  b += "data";
  le(promised, 4);
  // Only `held` decides how much audio follows; with 0 the file ends right after its 44-byte
  // header.
  for (std::uint32_t i = 0; i < held; ++i) b += char(i % 7 ? 0x10 : 0);
  return b;
}

// One command line and what its refusal must show; `what` only labels a failed check.
struct Case {
  const char* what;
  std::string arguments;  // with {d} for the folder
  std::string named;      // the file the message must name, with {d}
  std::string cause;      // a word of the cause
};

// Works on its own copy of the text, so the table entry keeps its placeholders.
std::string expand(std::string text, const std::string& dir) {
  // The search starts from the front after each replacement, so `dir` must not itself contain
  // "{d}" or the loop would not end.
  for (std::size_t at; (at = text.find("{d}")) != std::string::npos;) text.replace(at, 3, dir);
  return text;
}

// Sets up one folder of good and bad inputs, then runs the whole table against it. The cases can
// share the folder because each one must leave its entries as they were.
TEST(CliErrors, RefusalsLeaveNoFileAndSayWhyInOneLine) {
  const fs::path dir = scratchFolder("errors");
  const std::string d = dir.string();
  writeAudio(dir / "in.wav", testSignal(2, 44100, 0.3, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  writeAudio(dir / "three.wav", testSignal(3, 44100, 0.1, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  writeBytes(dir / "garbage.wav", "this is not audio at all, just text pretending to be a file");
  writeBytes(dir / "plain", "x");
  writeBytes(dir / "garbage.so", "not a library");
  // Complete but for a foreign ID, so the ID is what sets it apart; short.fxp below has the other
  // ID and lacks its last 5 bytes.
  writeBytes(dir / "other.fxp", presetFile("abcd"));
  writeBytes(dir / "short.fxp", presetFile("slvn", 5));
  writeBytes(dir / "notfxp.fxp", "RIFF0000WAVEfmt and so on, long enough to hold a header");
  // Promises audio and holds none, while empty.wav promises none either; the two expect different
  // wording.
  writeBytes(dir / "header-only.wav", wavCutShort(250000, 0));
  writeBytes(dir / "empty.wav", wavCutShort(0, 0));
  // The relative target is resolved from the link's own folder, so the link leads to in.wav beside
  // it.
  fs::create_symlink("in.wav", dir / "link.wav");
  const std::string vst = SOLVANE_VST_PATH, noEntry = SOLVANE_NO_ENTRY_PATH;

  // Fields are in the order of Case. `named` may also be an option with its value, such as
  // "--regen 1.5", where the mistake is not in a file.
  const std::vector<Case> cases = {
      {"missing input", "render {d}/missing.wav {d}/out.wav", "{d}/missing.wav", "no such file"},
      {"header and no audio", "render {d}/header-only.wav {d}/out.wav", "{d}/header-only.wav",
       "holds no audio: its header promises 62500 frames"},
      {"no audio at all", "render {d}/empty.wav {d}/out.wav", "{d}/empty.wav", "holds no audio"},
      {"output is the input", "render {d}/in.wav {d}/in.wav", "{d}/in.wav", "is the input"},
      {"output is the input by another path", "render {d}/in.wav {d}/./in.wav", "{d}/./in.wav", "is the input"},
      {"output is a link to the input", "render {d}/in.wav {d}/link.wav", "{d}/link.wav", "is the input"},
      {"preset saved over the input", "render {d}/in.wav {d}/out.wav --save-preset {d}/in.wav", "{d}/in.wav",
       "is the input"},
      {"folder of the inputs", "render {d}/in.wav -o {d}", "{d}/in.wav", "is the input"},
      {"-o naming an audio file", "render {d}/in.wav -o {d}/wet.wav", "{d}/wet.wav", "not an audio file"},
      {"unreadable input", "render {d}/garbage.wav {d}/out.wav", "{d}/garbage.wav", "cannot read"},
      {"too many channels", "render {d}/three.wav {d}/out.wav", "{d}/three.wav", "channels"},
      {"sample type the container cannot hold", "render {d}/in.wav {d}/out.flac --format double", "{d}/out.flac",
       "cannot hold"},
      {"unknown output type", "render {d}/in.wav {d}/out.xyz", "{d}/out.xyz", "unknown file type"},
      {"output below a plain file", "render {d}/in.wav {d}/plain/out.wav", "{d}/plain/out.wav", "cannot write"},
      {"output in a missing folder", "render {d}/in.wav {d}/nowhere/out.wav", "{d}/nowhere/out.wav", "cannot write"},
      {"output is a folder", "render {d}/in.wav {d}", d, "is a directory"},
      {"plug-in that does not load", "render {d}/in.wav {d}/out.wav --plugin {d}/garbage.so", "{d}/garbage.so",
       "cannot load"},
      {"library without an entry", "render {d}/in.wav {d}/out.wav --plugin " + noEntry, noEntry, "VSTPluginMain"},
      {"value above range", "render {d}/in.wav {d}/out.wav --regen 1.5", "--regen 1.5", "out of range"},
      {"value below range", "render {d}/in.wav {d}/out.wav --param Dry/Wet=-0.1", "--param Dry/Wet=-0.1",
       "out of range"},
      {"value not a number", "render {d}/in.wav {d}/out.wav --dry-wet half", "--dry-wet half", "not a number"},
      {"unknown parameter", "render {d}/in.wav {d}/out.wav --param Size=0.5", "--param Size=0.5", "no parameter"},
      {"unknown parameter of a loaded plug-in", "render {d}/in.wav {d}/out.wav --plugin " + vst + " --param Room=1",
       "--param Room=1", "no parameter"},
      {"preset of another plug-in", "render {d}/in.wav {d}/out.wav --preset {d}/other.fxp", "{d}/other.fxp",
       "another plug-in"},
      {"truncated preset", "render {d}/in.wav {d}/out.wav --preset {d}/short.fxp", "{d}/short.fxp", "damaged"},
      {"not a preset", "render {d}/in.wav {d}/out.wav --preset {d}/notfxp.fxp", "{d}/notfxp.fxp", "not a preset"},
      {"an instrument", "render {d}/in.wav {d}/out.wav --plugin " SOLVANE_TEST_INSTRUMENT_PATH,
       SOLVANE_TEST_INSTRUMENT_PATH, "takes no audio input"},
      {"an instrument's response", "ir {d}/out.wav --plugin " SOLVANE_TEST_INSTRUMENT_PATH,
       SOLVANE_TEST_INSTRUMENT_PATH, "takes no audio input"},
      {"a response cut before it arrives", "ir {d}/out.wav --predlay 1 --tail 0.2", "{d}/out.wav",
       "response is silent"},
      {"64 bits from an effect without them", "ir {d}/out.wav --precision 64 --plugin " SOLVANE_TEST_MONO_PATH,
       SOLVANE_TEST_MONO_PATH, "use --precision 32"},
      {"plot of an unknown type", "ir {d}/out.wav --plot {d}/decay.jpg", "{d}/decay.jpg", ".png or .svg"},
      {"impulse response with a bad value", "ir {d}/out.wav --predlay 2", "--predelay 2", "out of range"},
  };
  // Taken once, after the last input is in place; a listing taken earlier would make the inputs
  // themselves look like leftovers.
  const auto before = folderEntries(dir);
  for (const auto& c : cases) {
    const Outcome run = solvane(expand(c.arguments, d));
    EXPECT_NE(run.status, 0) << c.what;
    const auto lines = run.errLines();
    // Has to be an ASSERT, since the checks below read lines[0]. A failure here ends the test and
    // leaves the folder on disk.
    ASSERT_EQ(lines.size(), 1u) << c.what << ":\n" << run.err;
    EXPECT_NE(lines[0].find(expand(c.named, d)), std::string::npos) << c.what << ": " << lines[0];
    EXPECT_NE(lines[0].find(c.cause), std::string::npos) << c.what << ": " << lines[0];
    // The reason belongs on standard error alone; standard output stays empty even on refusal.
    EXPECT_EQ(run.out, "") << c.what;
    EXPECT_EQ(folderEntries(dir), before) << c.what;
  }
  fs::remove_all(dir);
}

// The three-channel file comes first in the list, so good.wav has to be rendered although an input
// before it was refused.
TEST(CliErrors, OneBadInputAmongSeveralFailsOnlyItself) {
  const fs::path dir = scratchFolder("batch-error");
  writeAudio(dir / "good.wav", testSignal(2, 44100, 0.3, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  writeAudio(dir / "three.wav", testSignal(3, 44100, 0.1, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  const fs::path out = dir / "out";
  const Outcome run = solvane("render " + (dir / "three.wav").string() + " " + (dir / "good.wav").string() + " -o " +
                              out.string() + " -j 2");
  // One failed input is enough for a non-zero exit, even though the other file was written.
  EXPECT_NE(run.status, 0);
  ASSERT_EQ(run.errLines().size(), 1u) << run.err;
  EXPECT_NE(run.err.find("three.wav"), std::string::npos);
  // The test never creates this folder, and listing a missing one throws, so the program must have
  // made it. An entry for three.wav or a leftover temporary would break the equality.
  EXPECT_EQ(folderEntries(out), (std::set<std::string>{"good.wav"}));
  fs::remove_all(dir);
}

// Each command has a valid input and output path, so the mistake under test is the only ground for
// refusal.
TEST(CliErrors, UsageMistakesAreRefusedBeforeAnythingIsWritten) {
  const fs::path dir = scratchFolder("usage");
  writeAudio(dir / "in.wav", testSignal(2, 44100, 0.2, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  // Starts with a space so that it can follow "render" directly.
  const std::string io = " " + (dir / "in.wav").string() + " " + (dir / "out.wav").string();
  for (const std::string& arguments :
       {"render" + io + " --precision 48", "render" + io + " --block 0", "render" + io + " --tail soon",
        "render" + io + " --tail 1e30", "render" + io + " --gain 200", "render" + io + " --normalize 3",
        "render" + io + " --normalize -1 --gain -1", "render" + io + " --dither triangular",
        "render" + io + " --format mp3", "render" + io + " --param Regen", "render" + io + " extra.wav",
        "render" + io + " --preset " + (dir / "none.fxp").string()}) {
    const Outcome run = solvane(arguments);
    EXPECT_NE(run.status, 0) << arguments;
    EXPECT_EQ(run.errLines().size(), 1u) << arguments << ":\n" << run.err;
    // Compares with the input alone, so neither out.wav nor a temporary may appear.
    EXPECT_EQ(folderEntries(dir), (std::set<std::string>{"in.wav"})) << arguments;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace solvane::clitest
