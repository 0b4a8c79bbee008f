// The parameters through the record: defaults, names, labels, display texts
// and indexes outside the table. The table itself is stated literally once, in
// ParameterTableTest.cpp; here the record follows it.
#include <cmath>
#include <cstdint>
#include <limits>

#include "PluginHost.h"
#include "plugin/SolvaneInfo.h"

namespace {

using namespace plugintest;
namespace info = solvane::info;

TEST(Parameters, DefaultsNamesLabelsAndDisplaysOfTheTable) {
  auto plugin = loadPlugin();
  ASSERT_TRUE(plugin);
  ASSERT_EQ(plugin->effect()->numParams, info::kNumParams);
  for (vst::VstInt32 i = 0; i < info::kNumParams; ++i) {
    const info::Parameter& row = info::kParameters[i];
    EXPECT_EQ(plugin->getParameter(i), row.defaultValue) << i;
    EXPECT_EQ(readText(*plugin, vst::effGetParamName, i, 8), row.name);
    EXPECT_EQ(readText(*plugin, vst::effGetParamLabel, i, 8), row.label);
    // Every default is 0, 0.5 or 1, whose texts need no rounding rule.
    const char* display = row.defaultValue == 0.0f ? "0.000000" : row.defaultValue == 1.0f ? "1.000000" : "0.500000";
    EXPECT_EQ(readText(*plugin, vst::effGetParamDisplay, i, 8), display) << row.name;
  }
}

TEST(Parameters, DisplayTexts) {
  auto plugin = loadPlugin();
  ASSERT_TRUE(plugin);
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float value;
    const char* text;
  } cases[] = {
      {0.0f, "0.000000"},
      {0.25f, "0.250000"},
      {0.7f, "0.699999"},       // the float nearest 0.7 lies below it; digits are cut, not rounded
      {0.999999f, "0.999998"},  // likewise: 0.99999898...
      {0.3f, "0.300000"},       // 0.30000001...
      {1.5f, "1.500000"},       // stored as given, no clamping
      {-0.5f, "-0.50000"},
      {-0.0f, "0.000000"},
      {12.345f, "12.34500"},
      {1234567.5f, "1234567."},
      {9999999.0f, "9999999."},
      {-123456.0f, "-123456."},
      {1e-30f, "0.000000"},
      {100000000.0f, "Huge!"},
      {-10000000.0f, "Huge!"},
      // Integer digits that do not all fit before the point: "Huge!" rather
      // than a text missing its leading digit.
      {12345678.0f, "Huge!"},
      {-1234567.0f, "Huge!"},
      {inf, "Huge!"},
      {-inf, "Huge!"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<float>::quiet_NaN(), "NaN"},
  };
  for (const Case& c : cases) {
    plugin->setParameter(0, c.value);
    EXPECT_EQ(readText(*plugin, vst::effGetParamDisplay, 0, 8), c.text) << "value " << c.value;
  }
}

TEST(Parameters, SetParameterStoresAnyValueUnchanged) {
  auto plugin = loadPlugin();
  ASSERT_TRUE(plugin);
  for (float value : {1.5f, -3.0f, 0.3f, 1e30f, std::numeric_limits<float>::denorm_min()}) {
    plugin->setParameter(5, value);
    EXPECT_EQ(plugin->getParameter(5), value);
  }
  plugin->setParameter(5, std::numeric_limits<float>::quiet_NaN());
  EXPECT_TRUE(std::isnan(plugin->getParameter(5)));
}

TEST(Parameters, IndexesOutsideTheRangeChangeAndWriteNothing) {
  auto plugin = loadPlugin();
  ASSERT_TRUE(plugin);
  for (vst::VstInt32 index : {-1, info::kNumParams, info::kNumParams + 1, INT32_MIN, INT32_MAX}) {
    plugin->setParameter(index, 0.9f);
    EXPECT_EQ(plugin->getParameter(index), 0.0f) << index;
    for (vst::VstInt32 opcode : {vst::effGetParamName, vst::effGetParamLabel, vst::effGetParamDisplay})
      EXPECT_EQ(readText(*plugin, opcode, index, 8), std::nullopt) << "opcode " << opcode << " index " << index;
  }
  for (vst::VstInt32 i = 0; i < info::kNumParams; ++i)
    EXPECT_EQ(plugin->getParameter(i), info::kParameters[i].defaultValue) << i;
}

}  // namespace
