// Sessions saved by 1.0 load in this build: the VST 2.4 chunk, the renderer's
// program preset around it, and an LV2 host's saved port values (the VST3 and
// CLAP blocks are read in their formats' tests). Each fixture holds the same
// six values (data/README.md); values added since take their defaults.
#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

#include <map>
#include <string>
#include <vector>

#include "Scenario.h"
#include "cli/render/Preset.h"

namespace {

using namespace formatstest;
namespace info = solvane::info;

void expectValues(const vst::HostedPlugin& plugin, const Settings& expected) {
  for (int i = 0; i < info::kNumParams; ++i)
    EXPECT_EQ(plugin.getParameter(i), expected[i]) << info::kParameters[i].name;
}

TEST(StateOf10, TheVst2ChunkOf10Restores) {
  std::string error;
  auto plugin = vst::HostedPlugin::load(SOLVANE_VST2_PATH, error);
  ASSERT_TRUE(plugin) << error;
  std::vector<unsigned char> chunk = stateFixture("vst2-chunk-1.0.bin");
  ASSERT_EQ(chunk.size(), 24u);
  plugin->dispatch(vst::effSetChunk, 1, static_cast<vst::VstIntPtr>(chunk.size()), chunk.data());
  expectValues(*plugin, firstFixtureValues());
}

TEST(StateOf10, TheRenderersPresetOf10Restores) {
  const std::vector<unsigned char> file = stateFixture("renderer-1.0.fxp");
  const solvane::cli::Preset preset = solvane::cli::decodePreset(file);
  EXPECT_EQ(preset.kind, solvane::cli::PresetKind::programChunk);
  EXPECT_NO_THROW(solvane::cli::requireSamePlugin(preset, info::kUniqueId));
  EXPECT_EQ(preset.chunk, stateFixture("vst2-chunk-1.0.bin"));  // the chunk as it stands

  std::string error;
  auto plugin = vst::HostedPlugin::load(SOLVANE_VST2_PATH, error);
  ASSERT_TRUE(plugin) << error;
  std::vector<unsigned char> chunk(preset.chunk.begin(), preset.chunk.end());
  plugin->dispatch(vst::effSetChunk, 1, static_cast<vst::VstIntPtr>(chunk.size()), chunk.data());
  expectValues(*plugin, firstFixtureValues());
}

// The plug-in stores nothing itself: a host restores each control port by
// its symbol, so every symbol of 1.0 must still name the same parameter.
TEST(StateOf10, AnLv2HostsPortValuesOf10NameTheSameParameters) {
  LilvWorld* world = lilv_world_new();
  const std::string bundle = std::string(SOLVANE_LV2_BUNDLE) + "/";
  LilvNode* bundleUri = lilv_new_file_uri(world, nullptr, bundle.c_str());
  lilv_world_load_bundle(world, bundleUri);
  lilv_node_free(bundleUri);
  LilvNode* uri = lilv_new_uri(world, info::kLv2Uri);
  const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
  lilv_node_free(uri);
  ASSERT_NE(plugin, nullptr);

  std::vector<std::string> uris;
  LV2_URID_Map map{&uris, [](LV2_URID_Map_Handle h, const char* u) {
                     auto& list = *static_cast<std::vector<std::string>*>(h);
                     for (std::size_t i = 0; i < list.size(); ++i)
                       if (list[i] == u) return static_cast<LV2_URID>(i + 1);
                     list.emplace_back(u);
                     return static_cast<LV2_URID>(list.size());
                   }};
  const std::string path = std::string(SOLVANE_STATE_DATA) + "/lv2-state-1.0.ttl";
  LilvState* state = lilv_state_new_from_file(world, &map, nullptr, path.c_str());
  ASSERT_NE(state, nullptr) << path;
  EXPECT_EQ(lilv_node_as_uri(lilv_state_get_plugin_uri(state)), std::string(info::kLv2Uri));

  struct Restored {
    const LilvPlugin* plugin;
    LilvWorld* world;
    std::map<int, float> byIndex;  // parameter index as the port's index in the description
  } restored{plugin, world, {}};
  lilv_state_emit_port_values(
      state,
      [](const char* symbol, void* user, const void* value, std::uint32_t size, std::uint32_t) {
        auto& r = *static_cast<Restored*>(user);
        LilvNode* s = lilv_new_string(r.world, symbol);
        const LilvPort* port = lilv_plugin_get_port_by_symbol(r.plugin, s);
        lilv_node_free(s);
        ASSERT_NE(port, nullptr) << "the plug-in has no port \"" << symbol << '"';
        ASSERT_EQ(size, sizeof(float));
        int row = -1;
        for (int i = 0; i < info::kNumParams; ++i)
          if (std::string(info::kParameters[i].symbol) == symbol) row = i;
        ASSERT_GE(row, 0) << symbol << " is in no row of the table";
        r.byIndex[row] = *static_cast<const float*>(value);
      },
      &restored);
  lilv_state_free(state);
  lilv_world_free(world);

  const Settings expected = firstFixtureValues();
  ASSERT_EQ(restored.byIndex.size(), 6u);  // the six ports of 1.0
  for (const auto& [row, value] : restored.byIndex) EXPECT_EQ(value, expected[row]) << info::kParameters[row].symbol;
}

}  // namespace
