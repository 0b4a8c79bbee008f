// The facts about Solvane that every plug-in format and the renderer read:
// identity, version and the parameter table. Each stands here once; a change
// to an identity or a parameter's order breaks every saved session.
#pragma once

#include <array>
#include <cstdint>

#include "engine/ParameterValues.h"

namespace solvane::info {

inline constexpr const char* kEffectName = "Solvane";
inline constexpr const char* kVendor = "merrowgate";
inline constexpr const char* kProduct = "merrowgate Solvane";
inline constexpr std::int32_t kVendorVersion = 1000;
inline constexpr std::int32_t kUniqueId = 0x736c766e;  // 'slvn'
inline constexpr const char* kDescription = "Stereo reverb";
// The licence (MIT), as a URI where a format wants one (LV2's doap:license).
inline constexpr const char* kLicenseUri = "http://opensource.org/licenses/MIT";

// The project version, from CMake.
inline constexpr int kVersionMajor = SOLVANE_VERSION_MAJOR;
inline constexpr int kVersionMinor = SOLVANE_VERSION_MINOR;
inline constexpr int kVersionPatch = SOLVANE_VERSION_PATCH;
inline constexpr const char* kVersion = SOLVANE_VERSION;

// Identities in the other formats.
inline constexpr const char* kLv2Uri = "urn:merrowgate:solvane";
inline constexpr const char* kClapId = "com.merrowgate.solvane";
// The VST3 class id as four big-endian words: 'mrwg' 'clas' 'slvn' 0.
inline constexpr std::array<std::uint32_t, 4> kVst3ClassId = {0x6d727767, 0x636c6173, 0x736c766e, 0};

struct Parameter {
  const char* name;                     // as hosts show it, at most 8 characters
  const char* symbol;                   // the identifier where a format wants one (LV2 port symbol)
  const char* label;                    // the unit: none
  float defaultValue;                   // every parameter ranges 0..1
  float ParameterValues::*engineValue;  // where the engine reads it
};

// A parameter's place in this table is its index in every format and its
// place in every saved state: rows are only ever added at the end.
inline constexpr std::array kParameters = {
    Parameter{"Regen", "regen", "", 0.5f, &ParameterValues::regen},
    Parameter{"Derez", "derez", "", 1.0f, &ParameterValues::derez},
    Parameter{"Filter", "filter", "", 0.5f, &ParameterValues::filter},
    Parameter{"EarlyRF", "early_rf", "", 0.5f, &ParameterValues::earlyRF},
    Parameter{"Predlay", "predelay", "", 0.0f, &ParameterValues::predelay},
    Parameter{"Dry/Wet", "dry_wet", "", 0.5f, &ParameterValues::dryWet},
};
inline constexpr int kNumParams = static_cast<int>(kParameters.size());

// The table and the engine's values agree: one row for each of its members,
// each with the engine's own starting value as its default.
static_assert(sizeof(ParameterValues) == kNumParams * sizeof(float), "a row for every engine value, and no more");
static_assert(
    [] {
      for (int i = 0; i < kNumParams; ++i) {
        if (!kParameters[i].engineValue || ParameterValues{}.*kParameters[i].engineValue != kParameters[i].defaultValue)
          return false;
        for (int j = 0; j < i; ++j)
          if (kParameters[i].engineValue == kParameters[j].engineValue) return false;
      }
      return true;
    }(),
    "each row names its own engine value, whose starting value is the row's default");

// The index of the row that drives an engine value, -1 for none; code that
// reads one parameter by its meaning finds its index here.
constexpr int parameterIndex(float ParameterValues::*engineValue) {
  for (int i = 0; i < kNumParams; ++i)
    if (kParameters[i].engineValue == engineValue) return i;
  return -1;
}

// The VST 2.4 chunk: the values as little-endian 32-bit floats, in order.
inline constexpr int kStateSize = 4 * kNumParams;
// The values in the chunk of 1.0, the shortest any build reads.
inline constexpr int kFirstStateParams = 6;

}  // namespace solvane::info
