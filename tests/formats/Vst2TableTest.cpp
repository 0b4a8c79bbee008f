// The VST 2.4 library's record and texts against the one parameter table and
// identity, as the other formats' tests read theirs.
#include "Scenario.h"

namespace {

namespace info = solvane::info;

TEST(Vst2Table, TheRecordCarriesTheIdentityAndParametersOfTheTable) {
  std::string error;
  auto plugin = vst::HostedPlugin::load(SOLVANE_VST2_PATH, error);
  ASSERT_TRUE(plugin) << error;
  EXPECT_EQ(plugin->effect()->uniqueID, info::kUniqueId);
  EXPECT_EQ(plugin->text(vst::effGetEffectName), info::kEffectName);
  EXPECT_EQ(plugin->text(vst::effGetVendorString), info::kVendor);
  EXPECT_EQ(plugin->text(vst::effGetProductString), info::kProduct);
  EXPECT_EQ(plugin->dispatch(vst::effGetVendorVersion), info::kVendorVersion);
  ASSERT_EQ(plugin->effect()->numParams, info::kNumParams);
  for (int i = 0; i < info::kNumParams; ++i) {
    EXPECT_EQ(plugin->text(vst::effGetParamName, i), info::kParameters[i].name);
    EXPECT_EQ(plugin->text(vst::effGetParamLabel, i), info::kParameters[i].label);
    EXPECT_EQ(plugin->getParameter(i), info::kParameters[i].defaultValue) << info::kParameters[i].name;
  }
}

}  // namespace
