// Plug-ins found as hosts find them: by path, bundle folder or name along the
// plug-in folders, and listed each in a process of its own, so that one that
// crashes or hangs while loading is reported and skipped.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "Harness.h"

namespace solvane::clitest {
namespace {

namespace fs = std::filesystem;

// Plug-in folders of every kind the lookup searches, under one scratch folder:
// VST_PATH (two folders), LXVST_PATH, and ~/.vst of a home of its own.
class PluginFolders : public ::testing::Test {
 protected:
  // Lays out one plug-in for each way of being found: by file name, inside a bundle, by its own
  // name in a subfolder, and through each search variable. A library that crashes and one without
  // an entry point sit among them, so every search has to get past both.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = scratchFolder(std::string("lookup-") + info->name());
    place(SOLVANE_VST_PATH, "vst/Reverb-One.so");
    place(SOLVANE_VST_PATH, "vst/Bundled.vst/Contents/x86_64-linux/Bundled.so");
    // The file name has nothing in common with the plug-in's own name, so a lookup by that name
    // can succeed only by loading the library.
    place(SOLVANE_LONG_NAMES_PATH, "vst/deeper/folder/odd-file-name.so");
    place(SOLVANE_CRASHING_PATH, "vst/Crashing.so");
    place(SOLVANE_NO_ENTRY_PATH, "vst/libhelper.so");
    // The "-vst" ending matters: the lookup test asks for this file as plain "lxonly".
    place(SOLVANE_VST_PATH, "lx/LxOnly-vst.so");
    place(SOLVANE_VST_PATH, "home/.vst/HomeVerb.so");
    place(SOLVANE_CLAP_LIBRARY_PATH, "clap/ClapVerb.clap");
    // Serves as a search folder with nothing in it, and as a folder that is not a bundle.
    fs::create_directories(dir_ / "empty");
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }
  // copy_file neither creates parent folders nor replaces an existing file, so the parents are
  // made first and each target can be placed only once per test.
  void place(const fs::path& from, const std::string& to) {
    fs::create_directories((dir_ / to).parent_path());
    fs::copy_file(from, dir_ / to);
  }
  std::string at(const std::string& name) const { return (dir_ / name).string(); }
  // The text goes to the shell as assignments before the command, unquoted, so the scratch path
  // must hold no spaces. Further folders are appended directly and need their own leading colon.
  // The empty folder comes first in VST_PATH, so a search that stopped there would find nothing,
  // and HOME moves ~/.vst into the scratch folder.
  std::string environment(const std::string& moreVstFolders = "") const {
    return "VST_PATH=" + at("empty") + ":" + at("vst") + moreVstFolders + " LXVST_PATH=" + at("lx") +
           " CLAP_PATH=" + at("clap") + " HOME=" + at("home");
  }
  fs::path dir_;
};

// Takes the rest of the "library" row, or an empty string when there is none; accepted cases
// expect a non-empty path, so a missing row fails them.
std::string libraryOf(const Outcome& info) {
  std::smatch m;
  return std::regex_search(info.out, m, std::regex("library +(.*)\n")) ? m[1].str() : "";
}

TEST_F(PluginFolders, PluginOptionTakesAPathABundleOrANameInAnyCase) {
  struct Case {
    std::string plugin;
    std::string library;  // empty: refused
    std::string cause;    // a word of the one line when refused
  };
  // The plugin text is pasted into a shell command, so names with spaces carry their own quotes.
  // The two spellings of the long name differ in case and in a hyphen for a space, and both must
  // lead to the same file. For bundles the expected library is the file inside, not the folder
  // that was named.
  const Case cases[] = {
      {at("vst/Reverb-One.so"), at("vst/Reverb-One.so"), ""},
      {"reverb-one", at("vst/Reverb-One.so"), ""},
      {"REVERB-ONE.SO", at("vst/Reverb-One.so"), ""},
      {at("vst/Bundled.vst"), at("vst/Bundled.vst/Contents/x86_64-linux/Bundled.so"), ""},
      {"bundled", at("vst/Bundled.vst/Contents/x86_64-linux/Bundled.so"), ""},
      {"lxonly", at("lx/LxOnly-vst.so"), ""},
      {"HomeVerb", at("home/.vst/HomeVerb.so"), ""},
      {"clapverb", at("clap/ClapVerb.clap"), ""},
      // By the plug-in's own name, found in a subfolder by loading each in turn.
      {"'long named test effect'", at("vst/deeper/folder/odd-file-name.so"), ""},
      {"\"Long-Named Test Effect\"", at("vst/deeper/folder/odd-file-name.so"), ""},
      {"NoSuchVerb", "", "no such file, nor a plug-in of that name in " + at("empty") + ", " + at("vst")},
      {at("vst/Missing.so"), "", "no such file"},
      // Only folders named as bundles are searched for their library.
      {at("empty"), "", "is a folder, not a plug-in bundle"},
      {at("vst/Empty.vst"), "", "holds no plug-in library"},
      {"crashing", "", "crashed while loading"},
      {"libhelper", "", "no VSTPluginMain"},
  };
  // Shaped like a bundle but without a library, unlike the plain empty folder, which is refused
  // for its name.
  fs::create_directories(dir_ / "vst/Empty.vst/Contents");
  for (const auto& c : cases) {
    const Outcome run = solvane("info --plugin " + c.plugin, environment());
    if (!c.library.empty()) {
      EXPECT_EQ(run.status, 0) << c.plugin << ": " << run.err;
      EXPECT_EQ(libraryOf(run), c.library) << c.plugin;
    } else {
      EXPECT_EQ(run.status, 1) << c.plugin;
      EXPECT_EQ(run.out, "") << c.plugin;
      // A refusal has to be exactly one line on standard error and nothing on standard output, so
      // that loading a bad library leaves no stray text.
      ASSERT_EQ(run.errLines().size(), 1u) << c.plugin << ":\n" << run.err;
      EXPECT_NE(run.err.find(c.cause), std::string::npos) << c.plugin << ": " << run.err;
    }
  }
}

TEST_F(PluginFolders, RenderByNameWritesTheFileAndACrashAtLoadWritesNothing) {
  writeAudio(at("in.wav"), testSignal(2, 44100, 0.2, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  const Outcome named =
      solvane("render " + at("in.wav") + " " + at("a.wav") + " --plugin reverb-one --tail 0.1", environment());
  ASSERT_EQ(named.status, 0) << named.err;
  // 0.2 s of input and 0.1 s of tail make 13230 frames at 44100 Hz.
  EXPECT_EQ(readAudio(at("a.wav")).frames(), std::size_t(0.3 * 44100));

  const Outcome crashing = solvane("render " + at("in.wav") + " " + at("b.wav") + " --plugin Crashing", environment());
  // Status 1 also shows that the program itself outlived the crash: had the signal ended it, the
  // harness would report -1.
  EXPECT_EQ(crashing.status, 1);
  EXPECT_NE(crashing.err.find(at("vst/Crashing.so") + ": crashed while loading"), std::string::npos) << crashing.err;
  EXPECT_FALSE(fs::exists(at("b.wav")));
}

TEST_F(PluginFolders, ListShowsEachPluginOnceAndSkipsThoseThatFailToLoad) {
  // The same folder twice, and a folder named again through a detour, list
  // nothing twice. The time allowed is far more than a load takes on a busy
  // machine under a sanitizer; the hanging library is run out of its shorter
  // time below.
  const std::string env = environment(":" + at("vst") + ":" + at("lx/../lx"));
  const Outcome text = solvane("list --timeout 120", env);
  const Outcome json = solvane("list --timeout 120 --json", env);
  ASSERT_EQ(text.status, 0) << text.err;
  ASSERT_EQ(json.status, 0) << json.err;

  const std::vector<std::string> ours = {at("vst/Reverb-One.so"),
                                         at("vst/Bundled.vst/Contents/x86_64-linux/Bundled.so"),
                                         at("vst/deeper/folder/odd-file-name.so"),
                                         at("lx/LxOnly-vst.so"),
                                         at("home/.vst/HomeVerb.so"),
                                         at("clap/ClapVerb.clap")};
  const auto parsed = nlohmann::json::parse(json.out);
  std::vector<std::string> listed;
  for (const auto& p : parsed["plugins"]) {
    const std::string path = p["path"];
    // environment() sets neither VST3_PATH nor LV2_PATH, so entries from outside the scratch
    // folder may turn up and must not affect the result.
    if (path.compare(0, dir_.string().size(), dir_.string()) != 0) continue;  // the machine's own plug-ins
    listed.push_back(path);
    // Only this file is the test effect; the other expected entries are builds of Solvane and
    // share one name and vendor.
    const bool test = path == at("vst/deeper/folder/odd-file-name.so");
    EXPECT_EQ(p["name"], test ? "Long Named Test Effect" : "Solvane") << path;
    EXPECT_EQ(p["vendor"], test ? "Solvane tests" : "merrowgate") << path;
    const std::string format = path == at("clap/ClapVerb.clap") ? "CLAP" : "VST2";
    EXPECT_EQ(p["format"], format);
    EXPECT_EQ(p["inputs"], 2);
    EXPECT_EQ(p["outputs"], 2);
    // The text table has the same row, its columns apart.
    std::string row = p["name"].get<std::string>();
    // Two spaces with a plus after them match two or more, so a row reads like "Solvane", a gap,
    // the vendor, a gap, "VST2", a gap, "2/2", a gap and the path. The path is not escaped, so its
    // dots match any character.
    row += "  +" + p["vendor"].get<std::string>();
    row += "  +" + format + "  +2/2  +";
    row += path + "\n";
    EXPECT_TRUE(std::regex_search(text.out, std::regex(row))) << row << "\n" << text.out;
  }
  // Multisets ignore the order of the listing but keep repeats, so a plug-in listed twice through
  // the doubled folders fails here.
  EXPECT_EQ(std::multiset<std::string>(listed.begin(), listed.end()),
            std::multiset<std::string>(ours.begin(), ours.end()));

  const std::map<std::string, std::string> skipped = {{at("vst/Crashing.so"), "crashed while loading"},
                                                      {at("vst/libhelper.so"), "no VSTPluginMain"}};
  std::map<std::string, std::string> reported;
  // Later lookups with [] give an empty reason for a path that was not reported, which then fails
  // the search for the expected words.
  for (const auto& s : parsed["skipped"]) reported[s["path"]] = s["reason"];
  for (const auto& [path, reason] : skipped) {
    EXPECT_NE(reported[path].find(reason), std::string::npos) << path << ": " << reported[path];
    // The text run must give the same reason as the JSON one, as a complete line on standard
    // error.
    EXPECT_NE(text.err.find("solvane: " + path + ": skipped: " + reported[path] + "\n"), std::string::npos) << text.err;
  }

  // The hanging library is placed only now and in a folder of its own, since in the listings above
  // it would use up their 120 s limit. The other variables point to the empty folder, which keeps
  // the fixture's plug-ins away from the one-second limit.
  place(SOLVANE_HANGING_PATH, "stuck/Hanging.so");
  const Outcome stuck = solvane("list --timeout 1", "VST_PATH=" + at("stuck") + " LXVST_PATH=" + at("empty") +
                                                        " CLAP_PATH=" + at("empty") + " HOME=" + at("empty"));
  // A library that runs out of time is skipped, and the listing as a whole still succeeds.
  EXPECT_EQ(stuck.status, 0) << stuck.err;
  EXPECT_NE(stuck.err.find("solvane: " + at("stuck/Hanging.so") + ": skipped: did not finish loading within 1 s\n"),
            std::string::npos)
      << stuck.err;
}

TEST_F(PluginFolders, ListFindsVst3BundlesAndLv2PluginsAlongTheirVariables) {
  for (const auto& [from, to] :
       {std::pair{SOLVANE_VST3_BUNDLE, "vst3/Solvane.vst3"}, {SOLVANE_LV2_BUNDLE, "lv2/Solvane.lv2"}}) {
    fs::create_directories((dir_ / to).parent_path());
    // These bundles are folder trees, so the copy has to be recursive; its target's parent must
    // exist beforehand.
    fs::copy(from, dir_ / to, fs::copy_options::recursive);
  }
  const std::string env = environment() + " VST3_PATH=" + at("vst3") + " LV2_PATH=" + at("lv2");
  const Outcome json = solvane("list --timeout 120 --json", env);
  ASSERT_EQ(json.status, 0) << json.err;
  // An LV2 plug-in is listed by its URI, which --plugin takes.
  std::map<std::string, std::string> formatOf;
  const auto parsed = nlohmann::json::parse(json.out);
  // Entries with another name or other channel counts are left out, so a wrong count shows up
  // below as a missing format.
  for (const auto& p : parsed["plugins"])
    if (p["name"] == "Solvane" && p["inputs"] == 2 && p["outputs"] == 2)
      formatOf[p["path"].get<std::string>()] = p["format"].get<std::string>();
  EXPECT_EQ(formatOf[at("vst3/Solvane.vst3")], "VST3") << json.out;
  EXPECT_EQ(formatOf["urn:merrowgate:solvane"], "LV2") << json.out;
  const Outcome text = solvane("list --timeout 120", env);
  EXPECT_TRUE(std::regex_search(text.out, std::regex("\nSolvane +merrowgate +VST3 +2/2 +" + at("vst3/Solvane.vst3"))))
      << text.out;
  // Without the variables neither is found, and the help names them.
  const Outcome without = solvane("list --timeout 120 --json", environment());
  // Looks for the scratch path rather than for the format, because the machine may have VST3
  // plug-ins of its own.
  EXPECT_EQ(without.out.find(at("vst3")), std::string::npos);
  EXPECT_NE(solvane("list --help").out.find("$VST3_PATH"), std::string::npos);
  EXPECT_NE(solvane("list --help").out.find("$LV2_PATH"), std::string::npos);
}

TEST_F(PluginFolders, SolvanesVst3AndLv2BuildsRenderAsTheBuiltInOne) {
  for (const auto& [from, to] :
       {std::pair{SOLVANE_VST3_BUNDLE, "vst3/Solvane.vst3"}, {SOLVANE_LV2_BUNDLE, "lv2/Solvane.lv2"}}) {
    fs::create_directories((dir_ / to).parent_path());
    fs::copy(from, dir_ / to, fs::copy_options::recursive);
  }
  writeAudio(at("in.wav"), testSignal(2, 44100, 0.3, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  const std::string env = environment() + " VST3_PATH=" + at("vst3") + " LV2_PATH=" + at("lv2");
  const std::string settings = " --regen 0.8 --derez 0.3 --predlay 0.6 --dry-wet 0.4";
  // The render without --plugin is the reference; the hosted runs repeat its input and settings,
  // so only the way the effect is loaded differs.
  const Outcome builtIn = solvane("render -q " + at("in.wav") + " " + at("built-in.wav") + settings, env);
  ASSERT_EQ(builtIn.status, 0) << builtIn.err;
  const Audio expected = readAudio(at("built-in.wav"));
  struct Case {
    // idRow is a piece of a regular expression, matched at the start of a line of the info output.
    std::string plugin, format, idRow;
  };
  // Each format is named in two ways: the VST3 bundle with and without a trailing slash, the LV2
  // plug-in by its URI and by its folder. Both LV2 forms must report the same URI.
  const Case cases[] = {
      {at("vst3/Solvane.vst3"), "VST3", "class id"},
      {at("vst3/Solvane.vst3/"), "VST3", "class id"},
      {"urn:merrowgate:solvane", "LV2", "URI +urn:merrowgate:solvane"},
      {at("lv2/Solvane.lv2"), "LV2", "URI +urn:merrowgate:solvane"},
  };
  for (const auto& c : cases) {
    // The same bits, the tail included (its length follows Solvane's own settings in every build).
    const Outcome run =
        solvane("render -q " + at("in.wav") + " " + at("hosted.wav") + settings + " --plugin " + c.plugin, env);
    // Every case writes to the same hosted.wav, so the status is asserted before the file is read;
    // otherwise a failed run could be judged by the output of the case before it.
    ASSERT_EQ(run.status, 0) << c.plugin << ": " << run.err;
    const Audio hosted = readAudio(at("hosted.wav"));
    EXPECT_EQ(hosted.frames(), expected.frames()) << c.plugin;
    // Samples are compared for exact equality, without a tolerance, so a build that rounds
    // differently in even one sample fails.
    EXPECT_TRUE(hosted.samples == expected.samples) << c.plugin;
    const Outcome info = solvane("info --plugin " + c.plugin + " --regen 0.8", env);
    ASSERT_EQ(info.status, 0) << c.plugin << ": " << info.err;
    EXPECT_TRUE(std::regex_search(info.out, std::regex("\nformat +" + c.format + "\n"))) << info.out;
    EXPECT_TRUE(std::regex_search(info.out, std::regex("\n" + c.idRow))) << info.out;
    // Only the start of the exact value is matched, since 0.8 held as a float prints as
    // 0.800000012 with nine digits.
    EXPECT_TRUE(std::regex_search(info.out, std::regex("\n  0  Regen +[^ ]+ +\\(0\\.8"))) << info.out;
  }
  // 64 bits are refused where the build has none, in one line naming it.
  const Outcome wide = solvane(
      "render -q " + at("in.wav") + " " + at("wide.wav") + " --precision 64 --plugin urn:merrowgate:solvane", env);
  EXPECT_EQ(wide.status, 1);
  // Comparing the whole text, newline included, also proves that nothing else was printed to
  // standard error.
  EXPECT_EQ(wide.err, "solvane: urn:merrowgate:solvane: the plug-in has no 64-bit processing; use --precision 32\n");
  EXPECT_FALSE(fs::exists(at("wide.wav")));
}

}  // namespace
}  // namespace solvane::clitest
