// The command line as a new user meets it: short usage, the version, the
// nearest command for a slip, messages in plain words that name the option,
// one rule for case in option values, and documented exit codes.
#include <gtest/gtest.h>

#include "Harness.h"

namespace solvane::clitest {
namespace {

namespace fs = std::filesystem;

// Kept apart from 1, which the help text gives to a failed file or plug-in.
constexpr int kUsage = 2;

// All cases share one folder that holds only in.wav, so listing it after each run also shows that
// a refused command line created no output or temporary.
TEST(CliUsage, RefusedCommandLinesSayWhatIsWrongInOneLineAndExitTwo) {
  const fs::path dir = scratchFolder("usage-words");
  writeAudio(dir / "in.wav", testSignal(2, 44100, 0.2, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  // Starts with a space so that it can follow the command's name directly; the options in the
  // cases start with one for the same reason.
  const std::string io = " " + (dir / "in.wav").string() + " " + (dir / "out.wav").string();
  struct Case {
    std::string arguments;
    std::string says;  // part of the one line
  };
  // Messages use the option's full spelling, not the typed one: --earlyrf is reported as
  // --early-rf. Where two options set one parameter, --dry-wet is named before --param whichever
  // came first, and --param dry-wet=0.4 counts as Dry/Wet, so the clash is found under either
  // spelling.
  const Case cases[] = {
      {"rendr", "rendr: unknown command; did you mean \"render\"?"},
      {"lst --json", "did you mean \"list\"?"},
      {"frobnicate", "frobnicate: unknown command (solvane --help lists the commands)"},
      {"--quiet", "name a command"},
      {"render", "render needs an input and an output file"},
      {"ir", "ir needs an output file"},
      {"render" + io + " --regen 0.3 --regen 0.5", "--regen 0.3 and --regen 0.5 both set Regen"},
      {"render" + io + " --param Dry/Wet=0.4 --dry-wet 0.5", "--dry-wet 0.5 and --param Dry/Wet=0.4 both set Dry/Wet"},
      {"render" + io + " --dry-wet 0.5 --param dry-wet=0.4", "--dry-wet 0.5 and --param dry-wet=0.4 both set Dry/Wet"},
      {"render" + io + " --regen nan", "--regen nan: not a number"},
      {"render" + io + " --earlyrf 1.5", "--early-rf 1.5: out of range (0 to 1)"},
      {"render" + io + " --tail 1 --tail 2", "--tail is given more than once"},
      {"render" + io + " --tail soon", "--tail soon: expected seconds (0 to 86400) or auto"},
      {"render" + io + " --format mp4", "--format mp4: expected pcm16, pcm24, "},
      {"render" + io + " --precision 48", "--precision 48: expected 32 or 64"},
      {"render" + io + " --block 0", "--block 0: expected a number from 1 to"},
      {"render" + io + " --gain 200", "--gain 200: expected a number from -120 to 60 ("},
      {"render" + io + " --normalize 3", "--normalize 3: expected a number from -60 to 0 ("},
      {"render" + io + " --normalize -1 --gain -1", "--gain excludes --normalize"},
      {"render" + io + " --dither triangular", "--dither triangular: expected tpdf or none"},
      {"render" + io + " --regen", "--regen needs a value"},
      {"render" + io + " --bogus", "unknown option --bogus (solvane render --help)"},
      {"render" + io + " extra.wav", "render takes IN OUT"},
      {"info --tail 3", "unknown option --tail (solvane info --help)"},
  };
  for (const auto& c : cases) {
    const Outcome run = solvane(c.arguments);
    EXPECT_EQ(run.status, kUsage) << c.arguments;
    // Ends the test at the first message of another length and prints it whole; the scratch folder
    // is then left in place.
    ASSERT_EQ(run.errLines().size(), 1u) << c.arguments << ":\n" << run.err;
    // A search from the end limited to position 0 can match only at the start, so this tests for a
    // prefix.
    EXPECT_EQ(run.err.rfind("solvane: ", 0), 0u) << c.arguments << ": " << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.arguments << ": " << run.err;
    // None of these may appear in the message. As out.wav stands in most of the command lines, its
    // absence shows that the message neither repeats the whole line nor blames the output file for
    // a bad option.
    for (const char* raw : {"is required", "At Most", "not expected", "subcommand", "out.wav"})
      EXPECT_EQ(run.err.find(raw), std::string::npos) << c.arguments << ": " << run.err;
    EXPECT_EQ(folderEntries(dir), (std::set<std::string>{"in.wav"})) << c.arguments;
  }
  fs::remove_all(dir);
}

// Usage shown for want of a command goes to standard error with status 2, while help and version
// that were asked for go to standard output with status 0.
TEST(CliUsage, BareCallShowsShortUsageAndVersionFlagsPrintTheVersion) {
  const Outcome bare = solvane("");
  EXPECT_EQ(bare.status, kUsage);
  EXPECT_EQ(bare.err.rfind("usage: solvane COMMAND", 0), 0u) << bare.err;
  EXPECT_NE(bare.err.find("solvane --help"), std::string::npos);
  EXPECT_LT(bare.errLines().size(), 12u);
  for (const char* flag : {"-V", "--version"}) {
    const Outcome run = solvane(flag);
    EXPECT_EQ(run.status, 0) << flag;
    // The texts are joined at compile time, so SOLVANE_VERSION has to be a string literal.
    EXPECT_EQ(run.out, "solvane " SOLVANE_VERSION "\n") << flag;
  }
  const Outcome help = solvane("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Exit status: 0 done, 1 a file or the plug-in failed, 2"), std::string::npos) << help.out;
}

TEST(CliUsage, RenderHelpListsFileTypesAndExamples) {
  const Outcome help = solvane("render --help");
  EXPECT_EQ(help.status, 0);
  for (const char* part : {".wav", ".flac", ".aiff", ".ogg", "Examples:", "solvane render in.wav out.wav --regen"})
    EXPECT_NE(help.out.find(part), std::string::npos) << part << "\n" << help.out;
}

// Renders one input with three spellings of the same options and compares each result with the
// first, so that a spelling which is accepted but read differently also fails.
TEST(CliUsage, WordsInOptionValuesTakeAnyCase) {
  const fs::path dir = scratchFolder("usage-case");
  writeAudio(dir / "in.wav", testSignal(2, 44100, 0.2, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  const std::string in = (dir / "in.wav").string();
  std::vector<Audio> outs;
  for (const char* options :
       {"--tail auto --format pcm16", "--tail AUTO --format PCM16", "--tail Auto --format Pcm16"}) {
    // Numbered by the renders kept so far, giving out0.wav, out1.wav and out2.wav, so no run
    // overwrites an earlier one.
    const std::string out = (dir / ("out" + std::to_string(outs.size()) + ".wav")).string();
    std::string command = "render " + in;
    command += " " + out + " " + options;
    const Outcome run = solvane(command);
    ASSERT_EQ(run.status, 0) << options << ": " << run.err;
    outs.push_back(readAudio(out));
    // The mask drops the container bits and leaves the sample type, so the kind of WAV header does
    // not matter here.
    EXPECT_EQ(outs.back().format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16) << options;
    // The first round compares a render with itself; the later two do the real check. They also
    // need any dither added at 16 bits to repeat exactly from run to run.
    EXPECT_TRUE(outs.back().samples == outs.front().samples) << options;
  }
  fs::remove_all(dir);
}

// Each column is as wide as its longest entry, with two spaces after it. "Reverberation Time" has
// 18 characters, so "Early Level" with 11 is followed by 9 spaces; "10.000000 seconds" has 17, so
// "100.000000 %" with 12 is followed by 7.
TEST(CliUsage, InfoColumnsStayApartForLongNamesAndUnits) {
  const Outcome run = solvane("info --plugin " + std::string(SOLVANE_LONG_NAMES_PATH));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("  0  Reverberation Time  10.000000 seconds  (0.5)  [0 to 1, default 0.5, not automatable]\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("  1  Early Level         100.000000 %       (0.5)  [0 to 1, default 0.5, not automatable]\n"),
            std::string::npos)
      << run.out;
  // The unit is empty here, so the value "0" is padded by 16 spaces and the two that part the
  // columns.
  EXPECT_NE(run.out.find("  2  X                   0                  (0.5)  [0 to 1, default 0.5, not automatable]\n"),
            std::string::npos)
      << run.out;
}

}  // namespace
}  // namespace solvane::clitest
