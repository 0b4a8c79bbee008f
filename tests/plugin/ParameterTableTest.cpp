// The parameter table as hosts and saved sessions know it, stated in full:
// the one test that must change with the table. Every other test and every
// format follows the table (or is checked against it), so adding a row fails
// here, in the builds that must follow it and in the descriptions and docs
// checked against it, and nowhere else.
#include <gtest/gtest.h>

#include <string>

#include "plugin/SolvaneInfo.h"

namespace {

namespace info = solvane::info;

TEST(ParameterTable, IsTheTableThatHostsAndSessionsRelyOn) {
  struct Row {
    const char* name;
    const char* symbol;
    const char* label;
    float defaultValue;
    float solvane::ParameterValues::*engineValue;
  };
  using V = solvane::ParameterValues;
  // Index, name, port symbol, unit and default: a session refers to each;
  // and the engine value each drives.
  const Row rows[] = {
      {"Regen", "regen", "", 0.5f, &V::regen},         {"Derez", "derez", "", 1.0f, &V::derez},
      {"Filter", "filter", "", 0.5f, &V::filter},      {"EarlyRF", "early_rf", "", 0.5f, &V::earlyRF},
      {"Predlay", "predelay", "", 0.0f, &V::predelay}, {"Dry/Wet", "dry_wet", "", 0.5f, &V::dryWet},
  };
  ASSERT_EQ(info::kParameters.size(), std::size(rows));
  ASSERT_EQ(info::kNumParams, 6);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(std::string(info::kParameters[i].name), rows[i].name) << i;
    EXPECT_EQ(std::string(info::kParameters[i].symbol), rows[i].symbol) << i;
    EXPECT_EQ(std::string(info::kParameters[i].label), rows[i].label) << i;
    EXPECT_EQ(info::kParameters[i].defaultValue, rows[i].defaultValue) << i;
    EXPECT_EQ(info::kParameters[i].engineValue, rows[i].engineValue) << i;
    EXPECT_EQ(info::parameterIndex(rows[i].engineValue), int(i)) << i;
  }
  // The VST 2.4 chunk: six floats.
  EXPECT_EQ(info::kStateSize, 24);
}

}  // namespace
