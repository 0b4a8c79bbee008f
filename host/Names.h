// How a name given by a user matches a plug-in's or a parameter's: letters
// and digits alone, in any case, so "Dry/Wet", "dry wet" and "DRYWET" are one.
#pragma once

#include <cctype>
#include <string>

namespace solvane::host {

inline std::string nameKey(const std::string& name) {
  std::string key;
  for (unsigned char c : name)
    if (std::isalnum(c)) key += static_cast<char>(std::tolower(c));
  return key;
}

}  // namespace solvane::host
