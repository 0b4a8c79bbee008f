// How a name given by a user matches a plug-in's or a parameter's: letters
// and digits alone, in any case, so "Dry/Wet", "dry wet" and "DRYWET" are one.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>

namespace solvane::host {

inline std::string nameKey(const std::string& name) {
  std::string key;
  for (unsigned char c : name)
    if (std::isalnum(c)) key += static_cast<char>(std::tolower(c));
  return key;
}

// A 32-bit id for preset files from a format's own id (FNV-1a).
inline std::int32_t presetIdOf(const std::string& id) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : id) hash = (hash ^ c) * 16777619u;
  return static_cast<std::int32_t>(hash);
}

// Four characters of a VST 2.4 id, '?' for any that is not printable.
inline std::string fourCharacters(std::int32_t code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto c = static_cast<unsigned char>(std::uint32_t(code) >> shift);
    text += std::isprint(c) ? static_cast<char>(c) : '?';
  }
  return text;
}

}  // namespace solvane::host
