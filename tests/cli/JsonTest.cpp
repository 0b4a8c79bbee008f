// `--json` gives the same facts as the text output, in a form scripts parse.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <regex>

#include "Harness.h"
#include "plugin/SolvaneInfo.h"

namespace solvane::clitest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Gives each test a scratch folder named after it, which stays on disk when the test fails.
class Json : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratchFolder(std::string("json-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }
  std::string at(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

// `text` as a pattern that matches itself, except that `gap` stays a pattern.
std::string escaped(const std::string& text, const std::string& gap = "") {
  std::string pattern;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The gap has to be recognised before the escaping below, or its own star would come out as a
    // literal. The index moves on by one less than the gap's length because the loop adds the last
    // step.
    if (!gap.empty() && text.compare(i, gap.size(), gap) == 0) {
      pattern += gap;
      i += gap.size() - 1;
      continue;
    }
    if (std::string("\\^$.|?*+()[]{}").find(text[i]) != std::string::npos) pattern += '\\';
    pattern += text[i];
  }
  return pattern;
}

// Formats as printf does, so a JSON number can be compared with the digits the text output shows;
// text beyond 63 characters would be cut.
std::string printed(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

TEST_F(Json, InfoHoldsWhatTheTextShows) {
  // The first pass uses the built-in effect with one changed setting, the second a library loaded
  // by path whose names are long enough to test the columns.
  for (const std::string& plugin :
       {std::string(" --regen 0.25"), " --plugin " + std::string(SOLVANE_LONG_NAMES_PATH)}) {
    const Outcome text = solvane("info" + plugin);
    const Outcome structured = solvane("info --json" + plugin);
    ASSERT_EQ(text.status, 0) << text.err;
    ASSERT_EQ(structured.status, 0) << structured.err;
    const json info = json::parse(structured.out);
    EXPECT_NE(text.out.find("name         " + info["name"].get<std::string>() + "\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("vendor       " + info["vendor"].get<std::string>() + "\n"), std::string::npos);
    EXPECT_NE(text.out.find("unique ID    '" + info["uniqueId"].get<std::string>() + "'"), std::string::npos);
    EXPECT_EQ(info["inputs"], 2);
    EXPECT_EQ(info["outputs"], 2);
    // Each " *" in the row remains a pattern and the two spaces after it are literal, so columns
    // may be padded to any width but stay at least two spaces apart. With --regen 0.25 the first
    // row begins " 0  Regen *  0.250000 *  (0.25) *  [". The value is read back as a float, for
    // which nine significant digits are enough to tell neighbours apart.
    for (const auto& p : info["parameters"]) {
      // Each parameter's row: index, name, display (with its unit), exact value, range, each column apart.
      const std::string row = " " + std::to_string(int(p["index"])) + "  " + p["name"].get<std::string>() + " *  " +
                              p["display"].get<std::string>() + " *  (" + printed("%.9g", p["value"].get<float>()) +
                              ") *  [" + printed("%.9g", p["min"].get<double>()) + " to " +
                              printed("%.9g", p["max"].get<double>()) + ", default " +
                              printed("%.9g", p["default"].get<double>());
      EXPECT_TRUE(std::regex_search(text.out, std::regex(escaped(row, " *")))) << row << "\n" << text.out;
    }
  }
  const json info = json::parse(solvane("info --json --regen 0.25").out);
  ASSERT_EQ(info["parameters"].size(), std::size_t(solvane::info::kNumParams));
  // 0.25 has an exact binary form, so plain equality holds here.
  EXPECT_EQ(info["parameters"][0]["value"], 0.25);
  EXPECT_EQ(info["parameters"][0]["display"], "0.250000");
  EXPECT_EQ(info["library"], nullptr);
}

TEST_F(Json, ImpulseResponseFiguresMatchTheTable) {
  // Text and JSON come from two separate runs. Their figures can be compared only because both
  // renders hold the same samples, which the last check of this test confirms.
  const Outcome text = solvane("ir " + at("a.wav") + " --regen 0.4 --tail 4");
  const Outcome structured = solvane("ir " + at("b.wav") + " --regen 0.4 --tail 4 --json");
  ASSERT_EQ(text.status, 0) << text.err;
  ASSERT_EQ(structured.status, 0) << structured.err;
  const json ir = json::parse(structured.out);
  EXPECT_EQ(ir["output"], at("b.wav"));
  EXPECT_EQ(ir["sampleRate"], 44100);
  // The length is checked against the file actually written, not against the --tail that was asked
  // for.
  EXPECT_DOUBLE_EQ(ir["seconds"].get<double>(), double(readAudio(at("b.wav")).frames()) / 44100);
  EXPECT_EQ(ir["settings"][0]["name"], "Regen");
  EXPECT_EQ(ir["settings"][5]["display"], "1.000000");  // fully wet by default
  ASSERT_EQ(ir["channels"].size(), 2u);
  // Builds one table line from the JSON, with a column per channel in order, and requires it to
  // fill a whole line of the text. The title is escaped for its parentheses and the figure for its
  // dot and sign. The scale converts units: a predelay of 0.0123 s must show as "12.3 ms". A
  // failed ASSERT leaves only this lambda, so the rows after it are still checked.
  auto row = [&](const char* title, const char* key, const char* format, double scale) {
    std::string line = escaped(title);
    for (const auto& c : ir["channels"]) {
      ASSERT_TRUE(c[key].is_number()) << key;
      line += " +" + escaped(printed(format, c[key].get<double>() * scale));
    }
    EXPECT_TRUE(std::regex_search(text.out, std::regex("\n" + line + "\n"))) << line << "\n" << text.out;
  };
  row("predelay", "predelay", "%.1f ms", 1000.0);
  row("RT60 (T30)", "rt60", "%.2f s", 1.0);
  row("EDT", "edt", "%.2f s", 1.0);
  row("C50", "c50", "%+.1f dB", 1.0);
  row("C80", "c80", "%+.1f dB", 1.0);
  const std::pair<const char*, double> bands[] = {{"T30 125 Hz", 125}, {"T30 250 Hz", 250}, {"T30 500 Hz", 500},
                                                  {"T30 1 kHz", 1000}, {"T30 2 kHz", 2000}, {"T30 4 kHz", 4000},
                                                  {"T30 8 kHz", 8000}};
  // Bands are paired by position, so the centre is compared as well to catch a changed order. A
  // null time in the JSON must appear as "n/a" in the table.
  for (std::size_t b = 0; b < std::size(bands); ++b) {
    std::string line = bands[b].first;
    for (const auto& c : ir["channels"]) {
      const json& band = c["bands"][b];
      EXPECT_EQ(band["centre"], bands[b].second);
      line +=
          " +" + (band["t30"].is_null() ? std::string("n/a") : escaped(printed("%.2f s", band["t30"].get<double>())));
    }
    EXPECT_TRUE(std::regex_search(text.out, std::regex("\n" + line + "\n"))) << line << "\n" << text.out;
  }
  // The two renders are the same response.
  EXPECT_TRUE(readAudio(at("a.wav")).samples == readAudio(at("b.wav")).samples);
}

TEST_F(Json, RenderSummaryNamesEachFileAndItsOutcome) {
  writeAudio(at("a.wav"), testSignal(2, 48000, 0.5, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  // Three channels make this input fail while the stereo one beside it succeeds, so one run shows
  // both outcomes and still exits with 1.
  writeAudio(at("three.wav"), testSignal(3, 44100, 0.1, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  const Outcome run =
      solvane("render " + at("a.wav") + " " + at("three.wav") + " -o " + at("out") + " --tail 0.25 --json");
  EXPECT_EQ(run.status, 1);
  ASSERT_EQ(run.errLines().size(), 1u) << run.err;
  const json summary = json::parse(run.out);
  ASSERT_EQ(summary["files"].size(), 2u);
  const json& done = summary["files"][0];
  EXPECT_EQ(done["input"], at("a.wav"));
  EXPECT_EQ(done["output"], at("out/a.wav"));
  EXPECT_EQ(done["status"], "done");
  EXPECT_EQ(done["sampleRate"], 48000);
  EXPECT_EQ(done["frames"], readAudio(at("out/a.wav")).frames());
  EXPECT_DOUBLE_EQ(done["tailSeconds"].get<double>(), 0.25);
  const json& failed = summary["files"][1];
  EXPECT_EQ(failed["status"], "failed");
  // The JSON carries the same message as standard error, without the program's prefix.
  EXPECT_EQ("solvane: " + failed["error"].get<std::string>(), run.errLines()[0]);
  EXPECT_EQ(summary["failed"], 1);
  // Only the finished file counts: 0.5 s of input plus 0.25 s of tail.
  EXPECT_DOUBLE_EQ(summary["audioSeconds"].get<double>(), 0.75);
}

}  // namespace
}  // namespace solvane::clitest
