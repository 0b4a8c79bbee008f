// A small test host: loads the built plug-in library named by SOLVANE_PLUGIN,
// logs every call the plug-in makes back to the host, and reads texts into
// guarded buffers so that a write past the published limit shows.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vst/aeffect.h"
#include "vst/host/HostedPlugin.h"

namespace plugintest {

inline std::string pluginPath() {
  const char* path = std::getenv("SOLVANE_PLUGIN");
  return path ? path : "";
}

struct HostCall {
  vst::AEffect* effect;
  vst::VstInt32 opcode;
  vst::VstInt32 index;
  vst::VstIntPtr value;
  void* ptr;
  float opt;
};

inline std::vector<HostCall> hostCalls;
inline vst::VstIntPtr hostVersion = 2400;

inline vst::VstIntPtr VSTCALL loggingHost(vst::AEffect* effect, vst::VstInt32 opcode, vst::VstInt32 index,
                                          vst::VstIntPtr value, void* ptr, float opt) {
  hostCalls.push_back({effect, opcode, index, value, ptr, opt});
  return opcode == vst::audioMasterVersion ? hostVersion : 0;
}

// Loads a fresh instance; the test fails if that is impossible.
inline std::unique_ptr<vst::HostedPlugin> loadPlugin() {
  std::string error;
  auto plugin = vst::HostedPlugin::load(pluginPath(), error, loggingHost);
  EXPECT_NE(plugin, nullptr) << error << " (is SOLVANE_PLUGIN set?)";
  return plugin;
}

constexpr char kUntouched = 'x';

// Dispatches a text getter into a buffer filled with kUntouched. Returns the
// text, or nullopt when the plug-in left the buffer alone. Fails the test if
// the text is longer than `limit` or anything was written after its terminator.
inline std::optional<std::string> readText(const vst::HostedPlugin& plugin, vst::VstInt32 opcode, vst::VstInt32 index,
                                           std::size_t limit) {
  char buffer[256];
  std::memset(buffer, kUntouched, sizeof buffer);
  plugin.dispatch(opcode, index, 0, buffer, 0.0f);
  const void* end = std::memchr(buffer, '\0', sizeof buffer);
  if (!end) {
    for (char c : buffer)
      if (c != kUntouched) {
        ADD_FAILURE() << "opcode " << opcode << " wrote an unterminated text";
        return std::string(buffer, sizeof buffer);
      }
    return std::nullopt;
  }
  const std::size_t length = static_cast<const char*>(end) - buffer;
  EXPECT_LE(length, limit) << "opcode " << opcode << " index " << index;
  for (std::size_t k = length + 1; k < sizeof buffer; ++k)
    if (buffer[k] != kUntouched) {
      ADD_FAILURE() << "opcode " << opcode << " wrote past its terminator at byte " << k;
      break;
    }
  return std::string(buffer, length);
}

}  // namespace plugintest
