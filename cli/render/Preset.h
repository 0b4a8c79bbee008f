// Preset files as hosts exchange them (.fxp programs, .fxb banks): a
// container whose header fields are big-endian 32-bit values around either an
// opaque chunk from the plug-in or a list of big-endian float parameters.
// The chunk is copied as it stands.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "vst/aeffect.h"

namespace solvane::cli {

enum class PresetKind {
  programChunk,   // "FPCh": one program as the plug-in's chunk
  bankChunk,      // "FBCh": the whole bank as the plug-in's chunk (read only)
  programValues,  // "FxCk": one program as a list of parameter values
};

struct Preset {
  PresetKind kind = PresetKind::programChunk;
  vst::VstInt32 uniqueId = 0;
  vst::VstInt32 pluginVersion = 0;
  vst::VstInt32 count = 0;  // parameters of a program, programs of a bank
  std::string programName;  // programs only; at most 27 characters are kept
  std::vector<std::uint8_t> chunk;
  std::vector<float> values;
};

// The cause of a file that cannot be a preset, in words for the user.
class PresetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes a program preset (programChunk or programValues).
std::vector<std::uint8_t> encodePreset(const Preset& preset);
// Reads any of the three kinds; throws PresetError on a damaged file.
Preset decodePreset(std::span<const std::uint8_t> bytes);
// Throws PresetError when the preset was saved by another plug-in.
void requireSamePlugin(const Preset& preset, vst::VstInt32 uniqueId);

std::string fourCharText(vst::VstInt32 code);

}  // namespace solvane::cli
