/*
 * Guards the core's value encoding with an eight-byte header. encode writes the header and then
 * the values; decode settles mark, version and length before the core's decoder runs, so a refused
 * block never reaches `values`.
 */
#include "plugin/SavedState.h"

#include <cstring>

namespace solvane::state {
namespace {

// Built from single bytes, so neither the machine's byte order nor the block's alignment matters.
std::uint16_t readU16(const unsigned char* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (static_cast<unsigned>(bytes[1]) << 8));
}

void writeU16(std::uint16_t value, unsigned char* bytes) {
  bytes[0] = static_cast<unsigned char>(value);
  bytes[1] = static_cast<unsigned char>(value >> 8);
}

}  // namespace

void encode(const PluginCore::State& values, unsigned char (&bytes)[kSize]) {
  std::memcpy(bytes, kMark, sizeof kMark);
  writeU16(kStateVersion, bytes + 4);
  writeU16(static_cast<std::uint16_t>(info::kNumParams), bytes + 6);
  PluginCore::encodeState(values, bytes + kHeaderSize);
}

bool decode(const void* data, std::size_t size, PluginCore::State& values) {
  if (!data || size > kMaxSize) return false;
  const auto* bytes = static_cast<const unsigned char*>(data);
  const bool marked = size >= kHeaderSize && std::memcmp(bytes, kMark, sizeof kMark) == 0;
  // As a little-endian float the mark is about 9.2e11, so an old block whose first value lies in
  // 0..1 cannot pass for a marked one.
  if (!marked) {
    if (size != kFirstSize) return false;
    PluginCore::decodeValues(bytes, info::kFirstStateParams, values);
    return true;
  }
  const std::uint16_t version = readU16(bytes + 4);
  const std::size_t count = readU16(bytes + 6);
  // Six values end at 8 + 4 * 6 = 32.
  const std::size_t end = kHeaderSize + 4 * count;
  if (version == 0 || count == 0 || size < end || (version == 1 && size != end)) return false;
  PluginCore::decodeValues(bytes + kHeaderSize, count, values);
  return true;
}

}  // namespace solvane::state
