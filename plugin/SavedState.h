// The saved state of the VST3 and CLAP plug-ins: a block that names its
// layout's version, so that every later build reads what this one wrote and
// this one reads the block of every earlier build (docs/state.md). Pure
// functions over bytes, for any host thread.
//
//   offset 0   4 bytes  "SLVS"
//          4   2 bytes  layout version, little-endian (kStateVersion)
//          6   2 bytes  count of values, little-endian
//          8   4 bytes  each value, a little-endian 32-bit float in table order
//
// A later version only ever adds rows to the table (more values) and bytes
// after the values. Reading takes the values this build knows, gives the
// default for each the block lacks and ignores bytes after the values of a
// later version. Before the layout had a version (1.0), the state was the
// VST 2.4 chunk alone: six floats, exactly 24 bytes without the mark.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugin/PluginCore.h"

namespace solvane::state {

inline constexpr unsigned char kMark[4] = {'S', 'L', 'V', 'S'};
inline constexpr std::uint16_t kStateVersion = 1;
inline constexpr std::size_t kHeaderSize = 8;
// What this build writes.
inline constexpr std::size_t kSize = kHeaderSize + 4 * static_cast<std::size_t>(info::kNumParams);
// The longest block a reader takes; anything longer is refused.
inline constexpr std::size_t kMaxSize = 4096;
// The block of 1.0.
inline constexpr std::size_t kFirstSize = 4 * static_cast<std::size_t>(info::kFirstStateParams);

void encode(const PluginCore::State& values, unsigned char (&bytes)[kSize]);

// The values of a block that any build wrote, clamped as the VST 2.4 chunk's
// are; false, with `values` unchanged, for a block that is null, too short,
// too long, of layout version 0, without values, or of version 1 with bytes
// after its values.
bool decode(const void* data, std::size_t size, PluginCore::State& values);

}  // namespace solvane::state
