#include "cli/audio/SampleTypes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace solvane::cli {
namespace {

std::string readSource(const std::string& relative) {
  std::ifstream in(std::string(SOLVANE_SOURCE_DIR) + "/" + relative);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The completions, the manual page and the README are written by hand: each
// must offer exactly the table's names, in its order.
TEST(SampleTypes, TheStaticFilesListTheTable) {
  struct Place {
    const char* file;
    std::string list;
  };
  for (const Place& p : {Place{"cli/completion/solvane.bash", "compgen -W \"" + sampleTypeNames(" ", " ") + "\""},
                         Place{"cli/completion/_solvane", ":samples:(" + sampleTypeNames(" ", " ") + ")"},
                         Place{"cli/man/solvane.1.scd", "*--format* " + sampleTypeNames("|", "|") + "\n"},
                         Place{"README.md", "`--format " + sampleTypeNames("|", "|") + "`"}}) {
    const std::string text = readSource(p.file);
    ASSERT_FALSE(text.empty()) << p.file;
    EXPECT_NE(text.find(p.list), std::string::npos) << p.file << " should hold: " << p.list;
  }
}

// Names and libsndfile's words are each one row's; only 16 bits is dithered
// by default, floating point has no integer bits.
TEST(SampleTypes, RowsAreDistinctAndConsistent) {
  for (const SampleType& t : kSampleTypes) {
    EXPECT_EQ(findSampleType(t.name), &t) << t.name;
    EXPECT_EQ(sampleTypeOf(t.subtype), &t) << t.name;
    EXPECT_EQ(t.ditherByDefault, t.bits > 0 && t.bits <= 16) << t.name;
    EXPECT_EQ(t.bits == 0, t.subtype == SF_FORMAT_FLOAT || t.subtype == SF_FORMAT_DOUBLE) << t.name;
  }
  EXPECT_EQ(findSampleType("mp4"), nullptr);
}

}  // namespace
}  // namespace solvane::cli
