// The facts about Solvane that every plug-in format and the renderer read:
// identity, version and the parameter table. Each stands here once; a change
// to an identity or a parameter's order breaks every saved session.
#pragma once

#include <array>
#include <cstdint>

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
  const char* name;    // as hosts show it, at most 8 characters
  const char* symbol;  // the identifier where a format wants one (LV2 port symbol)
  const char* label;   // the unit: none
  float defaultValue;  // every parameter ranges 0..1
};

inline constexpr int kNumParams = 6;
inline constexpr std::array<Parameter, kNumParams> kParameters = {{
    {"Regen", "regen", "", 0.5f},
    {"Derez", "derez", "", 1.0f},
    {"Filter", "filter", "", 0.5f},
    {"EarlyRF", "early_rf", "", 0.5f},
    {"Predlay", "predelay", "", 0.0f},
    {"Dry/Wet", "dry_wet", "", 0.5f},
}};

// The saved state: the six values as little-endian 32-bit floats, in order.
inline constexpr int kStateSize = 4 * kNumParams;

}  // namespace solvane::info
