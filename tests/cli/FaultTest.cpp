// Faults around a render: in the hosted plug-in (it ends the program,
// crashes, prints, gives non-finite samples, changes the floating-point
// environment), in the files and targets, and in presets. Each case says what
// the user sees: the exit status, the one line, and that nothing was damaged
// or left behind, or that the file is whole and correct.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <regex>

#include "Harness.h"
#include "plugin/SolvaneInfo.h"

namespace solvane::clitest {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The status a signal gives, whether the shell or the test saw the signal.
int endedBySignal(const Outcome& run) { return run.signal ? run.signal : run.status > 128 ? run.status - 128 : 0; }

class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratchFolder(std::string("faults-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    writeAudio(dir_ / "in.wav", testSignal(2, 44100, 0.5, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }
  std::string at(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(Faults, APlugInThatEndsOrFailsTheRenderKeepsTheOldOutputAndLeavesNoTemporary) {
  struct Case {
    const char* plugin;
    int status;  // 0: ended by `signal`
    int signal;
    std::string line;  // after "solvane: OUT: "
  };
  const Case cases[] = {
      {SOLVANE_MISBEHAVING_EXIT_PATH, 1, 0, "the plug-in ended the program (it called exit), no partial file left"},
      {SOLVANE_MISBEHAVING_ABORT_PATH, 0, SIGABRT,
       "aborted (SIGABRT), most likely inside the plug-in, no partial file left"},
      {SOLVANE_MISBEHAVING_SEGV_PATH, 0, SIGSEGV,
       "crashed (SIGSEGV), most likely inside the plug-in, no partial file left"},
      {SOLVANE_CLAP_PROCESS_PATH, 1, 0,
       std::string(SOLVANE_CLAP_PROCESS_PATH) + ": the CLAP plug-in reported a processing error"},
      {SOLVANE_CLAP_ACTIVATE_PATH, 1, 0,
       std::string(SOLVANE_CLAP_ACTIVATE_PATH) + ": the CLAP plug-in could not be activated at 44100 Hz with blocks of "
                                                 "512 frames"},
  };
  for (const auto& c : cases) {
    writeBytes(dir_ / "out.wav", "the previous render");
    const auto before = folderEntries(dir_);
    const Outcome run = solvane("render " + at("in.wav") + " " + at("out.wav") + " --plugin " + c.plugin);
    if (c.status) {
      EXPECT_EQ(run.status, c.status) << c.plugin << ": " << run.err;
    } else {
      EXPECT_EQ(endedBySignal(run), c.signal) << c.plugin << ": " << run.err;
    }
    // A CLAP failure names the library; the others the output they cut.
    const std::string named = c.line.starts_with("/") ? "" : at("out.wav") + ": ";
    EXPECT_EQ(run.err, "solvane: " + named + c.line + "\n") << c.plugin;
    EXPECT_EQ(slurp(dir_ / "out.wav"), "the previous render") << c.plugin;
    EXPECT_EQ(folderEntries(dir_), before) << c.plugin;
  }
}

TEST_F(Faults, StandardOutputCarriesTheAudioAloneWhatThePlugInPrintsGoesToStandardError) {
  const Outcome run = solvane("render -q " + at("in.wav") + " - --tail 0 --plugin " SOLVANE_MISBEHAVING_PRINT_PATH);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "a plug-in's chatter on standard output\n");
  writeBytes(dir_ / "piped.wav", run.out);
  const Audio piped = readAudio(dir_ / "piped.wav");
  const Audio in = readAudio(dir_ / "in.wav");
  ASSERT_EQ(piped.frames(), in.frames());
  EXPECT_EQ(piped.samples, in.samples);  // the effect passes its input through

  // A crash leaves nothing on it, and names it.
  const Outcome crash = solvane("render -q " + at("in.wav") + " - --plugin " SOLVANE_MISBEHAVING_SEGV_PATH);
  EXPECT_EQ(endedBySignal(crash), SIGSEGV) << crash.err;
  EXPECT_EQ(crash.err,
            "solvane: standard output: crashed (SIGSEGV), most likely inside the plug-in, no partial file "
            "left\n");
  EXPECT_EQ(crash.out, "");

  // The demo's own report goes to standard error as well.
  const Outcome demo = solvane("demo - -q");
  ASSERT_EQ(demo.status, 0) << demo.err;
  writeBytes(dir_ / "demo.wav", demo.out);
  EXPECT_GT(readAudio(dir_ / "demo.wav").frames(), 44100u);
}

TEST_F(Faults, CLAPPortsAreMappedAsThePlugInDeclaresThem) {
  const Outcome run =
      solvane("render " + at("in.wav") + " " + at("out.wav") + " --tail 0 --plugin " SOLVANE_CLAP_PORTS_PATH);
  ASSERT_EQ(run.status, 0) << run.err;
  const Audio in = readAudio(dir_ / "in.wav"), out = readAudio(dir_ / "out.wav");
  ASSERT_EQ(out.frames(), in.frames());
  for (std::size_t i = 0; i < in.frames(); i += 97) {
    ASSERT_EQ(out.at(i, 0), in.at(i, 0)) << i;
    ASSERT_EQ(out.at(i, 1), 2.0 * in.at(i, 1)) << i;
  }
  const Outcome info = solvane("info --plugin " SOLVANE_CLAP_PORTS_PATH);
  EXPECT_TRUE(std::regex_search(info.out, std::regex("\nCLAP id +test\\.faulty\n"))) << info.out;
  EXPECT_TRUE(std::regex_search(info.out, std::regex("\nversion +0\\.1\n"))) << info.out;
  EXPECT_EQ(info.out.find("VST version"), std::string::npos) << info.out;
}

TEST_F(Faults, NonFiniteSamplesAreCountedApartWarnedAndRefusedForNormalising) {
  const std::string render =
      "render -q " + at("in.wav") + " " + at("out.wav") + " --tail 0 --plugin " SOLVANE_MISBEHAVING_NONFINITE_PATH " ";
  const std::string note =
      "solvane: " + at("out.wav") + ": 3 samples from the plug-in are not finite (NaN or infinite)";
  const Outcome asFloat = solvane(render);
  ASSERT_EQ(asFloat.status, 0) << asFloat.err;
  EXPECT_EQ(asFloat.err, note + "; the float file holds them as they are\n");
  EXPECT_TRUE(std::isnan(readAudio(dir_ / "out.wav").at(0, 1)));

  const Outcome as16 = solvane(render + "--format pcm16 --dither none");
  ASSERT_EQ(as16.status, 0) << as16.err;
  EXPECT_EQ(as16.err, note + "; they are written as silence\n");  // no clipping, no advice
  const Audio out = readAudio(dir_ / "out.wav");
  EXPECT_EQ(out.at(0, 0), 0.0);
  EXPECT_EQ(out.at(0, 1), 0.0);
  EXPECT_EQ(out.at(1, 0), 0.0);
  EXPECT_NE(out.at(1, 1), 0.0);

  const Outcome json = solvane(render + "--json");
  ASSERT_EQ(json.status, 0) << json.err;
  const auto file = nlohmann::json::parse(json.out)["files"][0];
  EXPECT_EQ(file["nonFiniteSamples"], 3);
  EXPECT_EQ(file["clippedSamples"], 0);

  fs::remove(dir_ / "out.wav");
  const Outcome normalized = solvane(render + "--normalize -1");
  EXPECT_EQ(normalized.status, 1);
  EXPECT_EQ(normalized.err, "solvane: " + at("out.wav") +
                                ": the plug-in's output holds samples that are not finite (NaN or infinite); "
                                "--normalize cannot scale it (render without --normalize to see how many)\n");
  EXPECT_EQ(folderEntries(dir_), std::set<std::string>{"in.wav"});
}

TEST_F(Faults, APlugInsFloatingPointEnvironmentStaysInsideItsCalls) {
  // The effect rounds upwards and unmasks traps in its first block; the
  // renderer's own arithmetic (the gain, the conversion to float samples)
  // must give what it gives after the same effect that does not.
  const std::string rest = " --tail 0 --gain -3.3 --format float --precision 32 --json";
  const Outcome clean =
      solvane("render " + at("in.wav") + " " + at("clean.wav") + " --plugin " SOLVANE_LONG_NAMES_PATH + rest);
  const Outcome changed =
      solvane("render " + at("in.wav") + " " + at("changed.wav") + " --plugin " SOLVANE_MISBEHAVING_FPENV_PATH + rest);
  ASSERT_EQ(clean.status, 0) << clean.err;
  ASSERT_EQ(changed.status, 0) << changed.err;
  EXPECT_EQ(readAudio(dir_ / "changed.wav").samples, readAudio(dir_ / "clean.wav").samples);
}

// A preset for the built-in Solvane with these six values: a values preset
// ("FxCk", big-endian floats) or its state as a chunk ("FPCh", little-endian).
std::string solvanePreset(const std::vector<float>& values, bool chunk) {
  std::string b = "CcnK";
  auto word = [&b](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b += char(v >> s);
  };
  word(std::uint32_t((chunk ? 52 : 48) + 4 * values.size()));
  b += chunk ? "FPCh" : "FxCk";
  word(1);
  b += "slvn";
  word(1);
  word(std::uint32_t(values.size()));
  b += std::string(28, '\0');
  if (chunk) word(std::uint32_t(4 * values.size()));
  for (float v : values) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    if (chunk) {
      for (int s = 0; s < 32; s += 8) b += char(bits >> s);
    } else {
      word(bits);
    }
  }
  return b;
}

TEST_F(Faults, PresetValuesAreCheckedAsTheCommandLineChecksThem) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float value;
    const char* shown;
  };
  for (const bool chunk : {false, true}) {
    const char* kind = chunk ? "a chunk" : "a values preset";
    for (const auto& [value, shown] :
         {Case{3.4e38f, "3.4e+38"}, Case{2.0f, "2"}, Case{-1.0f, "-1"}, Case{std::nanf(""), "nan"}, Case{inf, "inf"}}) {
      writeBytes(dir_ / "bad.fxp", solvanePreset({0.5f, 1.0f, 0.5f, value, 0.5f, 0.5f}, chunk));
      const Outcome run = solvane("render " + at("in.wav") + " " + at("out.wav") + " --preset " + at("bad.fxp"));
      EXPECT_EQ(run.status, 1) << shown << " in " << kind;
      EXPECT_EQ(run.err,
                "solvane: " + at("bad.fxp") + ": parameter 4 (EarlyRF) is " + shown + ", out of range (0 to 1)\n")
          << shown << " in " << kind;
      EXPECT_FALSE(fs::exists(dir_ / "out.wav")) << shown << " in " << kind;
    }
    // In range, every value is taken.
    writeBytes(dir_ / "good.fxp", solvanePreset({0.0f, 1.0f, 0.25f, 0.75f, 0.5f, 1.0f}, chunk));
    const Outcome good = solvane("info --json --preset " + at("good.fxp"));
    ASSERT_EQ(good.status, 0) << kind << ": " << good.err;
    EXPECT_EQ(nlohmann::json::parse(good.out)["parameters"][3]["value"].get<float>(), 0.75f) << kind;
  }
}

// A preset of a build with fewer parameters gives the values it holds and
// the defaults for the rest; one of a later build with more gives the values
// this build knows, in either kind, as the plug-in's state does.
TEST_F(Faults, PresetsOfOtherVersionsGiveTheValuesTheyShare) {
  const std::size_t count = info::kParameters.size();
  auto values = [](std::size_t n) {
    std::vector<float> v;
    for (std::size_t i = 0; i < n; ++i) v.push_back(float(i + 1) / 16.0f);
    return v;
  };
  struct Case {
    const char* what;
    bool chunk;
    std::size_t held;
  };
  for (const Case& c : {Case{"a shorter values preset", false, count - 2},
                        Case{"a longer values preset", false, count + 2}, Case{"a longer chunk", true, count + 2}}) {
    writeBytes(dir_ / "other.fxp", solvanePreset(values(c.held), c.chunk));
    const Outcome run = solvane("info --json --preset " + at("other.fxp"));
    ASSERT_EQ(run.status, 0) << c.what << ": " << run.err;
    const auto parameters = nlohmann::json::parse(run.out)["parameters"];
    ASSERT_EQ(parameters.size(), count) << c.what;
    for (std::size_t i = 0; i < count; ++i)
      EXPECT_EQ(parameters[i]["value"].get<float>(),
                i < c.held ? float(i + 1) / 16.0f : info::kParameters[i].defaultValue)
          << c.what << ", parameter " << i;
  }
}

// A preset around an opaque chunk: a program ("FPCh", with its name) or a
// bank ("FBCh", its 128 reserved bytes zero), as hosts write them.
std::string chunkPreset(bool bank, const std::string& id, const std::string& chunk, const std::string& name = "") {
  std::string b = "CcnK";
  auto word = [&b](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b += char(v >> s);
  };
  word(std::uint32_t((bank ? 152 : 52) + chunk.size()));
  b += bank ? "FBCh" : "FPCh";
  word(1);
  b += id;
  word(1);
  word(1);
  b += bank ? std::string(128, '\0') : (name + std::string(28 - name.size(), '\0'));
  word(std::uint32_t(chunk.size()));
  return b + chunk;
}

// The program name and the chunk of a saved program preset.
std::pair<std::string, std::string> savedProgram(const std::string& bytes) {
  if (bytes.size() < 60 || bytes.compare(8, 4, "FPCh") != 0) return {"(not a program chunk)", ""};
  const std::string field = bytes.substr(28, 28);
  return {field.substr(0, field.find('\0')), bytes.substr(60)};
}

// A chunk plug-in is handed a bank as a bank (effSetChunk index 0) and a
// program as a program (index 1): the fixture hands back what it was given,
// marked by how it came.
TEST_F(Faults, ABankReachesAVst2ChunkPlugInAsABank) {
  for (const bool bank : {true, false}) {
    writeBytes(dir_ / "given.fxp", chunkPreset(bank, "tstC", "abc", bank ? "" : "Hall"));
    const Outcome run =
        solvane("render " + at("in.wav") + " " + at("out.wav") + " --plugin " SOLVANE_TEST_CHUNKS_PATH " --preset " +
                at("given.fxp") + " --save-preset " + at("saved.fxp"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(savedProgram(slurp(dir_ / "saved.fxp")).second, bank ? "bank:abc" : "program:abc");
  }
  // Solvane's VST 2.4 build, and the built-in as it, take a bank's chunk as their state.
  std::string values;
  for (std::size_t i = 0; i < info::kParameters.size(); ++i)
    values += std::string("\0\0\x80\x3e", 4);  // 0.25f, little-endian
  writeBytes(dir_ / "bank.fxb", chunkPreset(true, "slvn", values));
  for (const std::string plugin : {"", " --plugin " SOLVANE_VST_PATH}) {
    const Outcome run = solvane("info --json --preset " + at("bank.fxb") + plugin);
    ASSERT_EQ(run.status, 0) << plugin << ": " << run.err;
    const auto parameters = nlohmann::json::parse(run.out)["parameters"];
    ASSERT_EQ(parameters.size(), info::kParameters.size()) << plugin;
    for (const auto& parameter : parameters) EXPECT_EQ(parameter["value"].get<float>(), 0.25f) << plugin;
  }
}

// A program preset's name reaches the plug-in, and --save-preset writes the
// plug-in's program name: "Default" until renamed, at most 24 characters.
TEST_F(Faults, AProgramPresetsNameReachesThePlugInAndIsSavedBack) {
  struct Case {
    const char* plugin;  // empty: the built-in Solvane
    const char* given;   // nullptr: no preset loaded
    const char* saved;
  };
  const Case cases[] = {
      {"", nullptr, "Default"},
      {SOLVANE_VST_PATH, nullptr, "Default"},
      {"", "Hall", "Hall"},
      {SOLVANE_VST_PATH, "Hall", "Hall"},
      {SOLVANE_VST_PATH, "A name of twenty-seven char", "A name of twenty-seven c"},
      {"", "A name of twenty-seven char", "A name of twenty-seven c"},
  };
  for (const Case& c : cases) {
    const std::string what =
        std::string(*c.plugin ? "the VST 2.4 build" : "the built-in") + ", " + (c.given ? c.given : "no preset");
    std::string command = "render " + at("in.wav") + " " + at("out.wav") + " --save-preset " + at("saved.fxp");
    if (*c.plugin) command += std::string(" --plugin ") + c.plugin;
    if (c.given) {
      // Solvane's state of six values of one half, as little-endian floats.
      std::string values;
      for (int i = 0; i < 6; ++i) values += std::string("\0\0\0\x3f", 4);
      writeBytes(dir_ / "given.fxp", chunkPreset(false, "slvn", values, c.given));
      command += " --preset " + at("given.fxp");
    }
    const Outcome run = solvane(command);
    ASSERT_EQ(run.status, 0) << what << ": " << run.err;
    EXPECT_EQ(savedProgram(slurp(dir_ / "saved.fxp")).first, c.saved) << what;
  }
}

// A bank for a plug-in that keeps one state, no banks: one line naming the
// file, and no output.
TEST_F(Faults, ABankForAPlugInWithoutBanksIsRefusedNamingTheFile) {
  writeBytes(dir_ / "bank.fxb", chunkPreset(true, "slvn", std::string(24, '\0')));
  for (const std::string plugin : {SOLVANE_CLAP_LIBRARY_PATH, SOLVANE_VST3_BUNDLE, SOLVANE_LV2_BUNDLE}) {
    const Outcome run =
        solvane("render " + at("in.wav") + " " + at("out.wav") + " --plugin " + plugin + " --preset " + at("bank.fxb"));
    EXPECT_EQ(run.status, 1) << plugin;
    EXPECT_EQ(run.err, "solvane: " + at("bank.fxb") +
                           ": is a bank, and the plug-in takes no banks (only VST 2.4 plug-ins whose programs are "
                           "chunks do); give a program preset\n")
        << plugin;
    EXPECT_FALSE(fs::exists(dir_ / "out.wav")) << plugin;
  }
}

TEST_F(Faults, APresetSavedThroughTheCLAPBuildLoadsForTheBuiltInOne) {
  const Outcome saved = solvane("render " + at("in.wav") + " " + at("clap.wav") + " --tail 0.2 --save-preset " +
                                at("clap.fxp") + " --plugin " SOLVANE_CLAP_LIBRARY_PATH " --param Regen=0.8");
  ASSERT_EQ(saved.status, 0) << saved.err;
  const Outcome loaded = solvane("info --preset " + at("clap.fxp") + " --json");
  ASSERT_EQ(loaded.status, 0) << loaded.err;
  const auto parameters = nlohmann::json::parse(loaded.out)["parameters"];
  EXPECT_FLOAT_EQ(parameters[0]["value"].get<float>(), 0.8f) << loaded.out;
}

}  // namespace
}  // namespace solvane::clitest

namespace solvane::clitest {
namespace {

TEST_F(Faults, TargetsThatCannotTakeTheRenderAreRefusedAndNothingIsDamaged) {
  mkfifo(at("fifo.wav").c_str(), 0600);
  mkfifo(at("fifo.fxp").c_str(), 0600);
  writeBytes(dir_ / "old.wav", "the previous render");
  struct Case {
    const char* what;
    std::string before;  // shell words before the program
    std::string arguments;
    std::string input;  // standard input
    std::string line;
  };
  const Case cases[] = {
      // 64 KiB of file size, as a full disk: libsndfile's MPEG writer hides the failed write.
      {"a full disk under MP3", "ulimit -f 64;", "render " + at("in.wav") + " " + at("old.mp3") + " --tail 2", "",
       at("old.mp3") + ": cannot write: File too large"},
      {"a full disk under WAV", "ulimit -f 64;", "render " + at("in.wav") + " " + at("old.wav") + " --tail 2", "",
       at("old.wav") + ": cannot write: File too large"},
      {"a FIFO as the output", "", "render " + at("in.wav") + " " + at("fifo.wav"), "",
       at("fifo.wav") + ": is not a regular file (a device, FIFO or socket); name a file, or - for standard output"},
      {"a FIFO as the preset", "", "render " + at("in.wav") + " " + at("out.wav") + " --save-preset " + at("fifo.fxp"),
       "",
       at("fifo.fxp") + ": is not a regular file (a device, FIFO or socket); name a file, or - for standard output"},
      {"standard input's own file as the output", "", "render - " + at("in.wav"), at("in.wav"),
       at("in.wav") + ": is the file on standard input; choose another output, the input would be lost"},
      {"the preset onto the audio output", "",
       "render " + at("in.wav") + " " + at("old.wav") + " --save-preset " + at("old.wav"), "",
       at("old.wav") + ": is also the audio output; save the preset under another name"},
      {"the preset onto the response", "", "ir " + at("old.wav") + " --save-preset " + at("old.wav"), "",
       at("old.wav") + ": is also the response's output; give it another name"},
  };
  const std::string inBytes = slurp(dir_ / "in.wav");
  for (const auto& c : cases) {
    const auto before = folderEntries(dir_);
    const Outcome run = solvaneAfter(c.before, c.arguments, c.input.empty() ? "/dev/null" : c.input);
    EXPECT_EQ(run.status, 1) << c.what << ": " << run.err;
    EXPECT_EQ(run.err, "solvane: " + c.line + "\n") << c.what;
    EXPECT_EQ(folderEntries(dir_), before) << c.what;
    EXPECT_EQ(slurp(dir_ / "old.wav"), "the previous render") << c.what;
    EXPECT_EQ(slurp(dir_ / "in.wav"), inBytes) << c.what;
  }
  struct stat fifo {};
  ASSERT_EQ(stat(at("fifo.wav").c_str(), &fifo), 0);
  EXPECT_TRUE(S_ISFIFO(fifo.st_mode));
}

TEST_F(Faults, OutputsKeepTheirModeAndTakeAnyNameTheFolderTakes) {
  // A log gets the summary line; a private file stays private when it is rendered again.
  const Outcome first = solvane("render " + at("in.wav") + " " + at("out.wav") + " --tail 0");
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_TRUE(
      std::regex_match(first.err, std::regex(at("out.wav") + ": 0\\.5 s of audio in [0-9.]+ s, [0-9]+x realtime "
                                                             "\\(the plug-in took [0-9.]+ s\\)\n")))
      << first.err;
  fs::permissions(dir_ / "out.wav", fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(solvane("render " + at("in.wav") + " " + at("out.wav") + " --tail 0").status, 0);
  EXPECT_EQ(fs::status(dir_ / "out.wav").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  struct Case {
    const char* what;
    std::string before;
    std::string arguments;
    std::string written;  // the one new file
  };
  const std::string longName = std::string(240, 'n') + ".wav";
  const Case cases[] = {
      {"a name of 244 characters", "", "render " + at("in.wav") + " " + at(longName) + " --tail 0", longName},
      {"a plot name with %n", "", "ir " + at("ir.wav") + " --tail 0.5 --plot " + at("a%n.png"), "a%n.png"},
      {"an input after --", "cd " + dir_.string() + " && cp in.wav ./-x.wav &&", "render -q --tail 0 -- -x.wav y.wav",
       "y.wav"},
      {"an output after --", "", "render " + at("in.wav") + " --tail 0 -- " + at("-y.wav"), "-y.wav"},
  };
  for (const auto& c : cases) {
    auto before = folderEntries(dir_);
    const Outcome run = solvaneAfter(c.before, c.arguments);
    EXPECT_EQ(run.status, 0) << c.what << ": " << run.err;
    before.insert(c.written);
    if (c.before.find("-x.wav") != std::string::npos) before.insert("-x.wav");
    if (c.arguments.starts_with("ir ")) before.insert("ir.wav");
    EXPECT_EQ(folderEntries(dir_), before) << c.what;
  }
  EXPECT_EQ(readAudio(dir_ / longName).frames(), readAudio(dir_ / "in.wav").frames());
}

TEST_F(Faults, APlugInNamedByARelativePathIsThatFile) {
  fs::copy_file(SOLVANE_LONG_NAMES_PATH, dir_ / "MyVerb.so");
  const Outcome run = solvaneAfter("cd " + dir_.string() + " &&", "info --plugin MyVerb.so");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(std::regex_search(run.out, std::regex("library +" + at("MyVerb.so") + "\n"))) << run.out;
}

TEST_F(Faults, AnImpulseResponseTooLongToAnalyseIsRefusedWithItsSize) {
  const Outcome run = solvane("ir " + at("ir.wav") + " --tail 86400");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(std::regex_match(run.err, std::regex("solvane: " + at("ir.wav") +
                                                   ": a 86400 s response needs about [0-9.]+ GB of memory to analyse, "
                                                   "and [0-9.]+ GB is free: give a shorter --tail \\(at most about "
                                                   "[0-9]+ s here\\)\n")))
      << run.err;
  EXPECT_EQ(folderEntries(dir_), std::set<std::string>{"in.wav"});
}

}  // namespace
}  // namespace solvane::clitest

namespace solvane::clitest {
namespace {

TEST_F(Faults, ImpulseResponsesAtOrdinarySettingsEndWhereTheDecayMeetsItsFloor) {
  // Each decays into the 64-bit path's own noise before it is 100 dB below its peak.
  for (const char* settings : {"--filter 0", "--early-rf 0", "--derez 0.5", "--rate 96000"}) {
    const Outcome run = solvane("ir " + at("ir.wav") + " " + settings);
    ASSERT_EQ(run.status, 0) << settings << ": " << run.err;
    EXPECT_EQ(run.out.find("warning"), std::string::npos) << settings << ":\n" << run.out;
    EXPECT_FALSE(std::regex_search(run.out, std::regex(R"((RT60|EDT|C50|C80)[^\n]*n/a)"))) << settings << ":\n"
                                                                                           << run.out;
    std::smatch length;
    ASSERT_TRUE(std::regex_search(run.out, length, std::regex("impulse response, ([0-9.]+) s"))) << run.out;
    EXPECT_LT(std::stod(length[1]), 29.0) << settings;
  }
}

}  // namespace
}  // namespace solvane::clitest
