// The sample types the renderer writes: one row each. `--format`'s check and
// message, the output's word for libsndfile, its bits and whether it is
// dithered by default come from here; the completions, the manual page and
// the README are checked against it by a test.
#pragma once

#include <sndfile.h>

#include <array>
#include <string>
#include <string_view>

namespace solvane::cli {

struct SampleType {
  std::string_view name;  // as --format takes it
  int subtype;            // libsndfile's SF_FORMAT_* sample word
  int bits;               // integer bits, 0 for floating point
  bool ditherByDefault;   // dithered when --dither is left automatic and fewer bits than the processing
};

inline constexpr std::array<SampleType, 5> kSampleTypes{{
    {"pcm16", SF_FORMAT_PCM_16, 16, true},
    {"pcm24", SF_FORMAT_PCM_24, 24, false},
    {"pcm32", SF_FORMAT_PCM_32, 32, false},
    {"float", SF_FORMAT_FLOAT, 0, false},
    {"double", SF_FORMAT_DOUBLE, 0, false},
}};

// The row named `name` (lower case), or null.
constexpr const SampleType* findSampleType(std::string_view name) {
  for (const SampleType& t : kSampleTypes)
    if (t.name == name) return &t;
  return nullptr;
}

// The row of libsndfile's sample word `subtype`, or null.
constexpr const SampleType* sampleTypeOf(int subtype) {
  for (const SampleType& t : kSampleTypes)
    if (t.subtype == subtype) return &t;
  return nullptr;
}

// The names in order, between `separator`s and `last` before the last one.
inline std::string sampleTypeNames(std::string_view separator, std::string_view last) {
  std::string names;
  for (std::size_t i = 0; i < kSampleTypes.size(); ++i) {
    if (i > 0) names += i + 1 == kSampleTypes.size() ? last : separator;
    names += kSampleTypes[i].name;
  }
  return names;
}

}  // namespace solvane::cli
