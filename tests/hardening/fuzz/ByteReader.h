// The fuzzer's view of its input: bytes read front to back into the values a
// host sends (indexes, floats, sizes, texts), and buffers sized as a host
// sizes them. An exhausted input reads as zeros.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "vst/aeffect.h"

namespace fuzzing {

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  std::uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
  // Little-endian; each byte read in its own statement, so the order is fixed.
  std::uint16_t u16() {
    const unsigned low = u8();
    return static_cast<std::uint16_t>(low | (unsigned{u8()} << 8));
  }
  std::uint32_t u32() {
    const std::uint32_t low = u16();
    return low | (std::uint32_t{u16()} << 16);
  }
  std::uint64_t u64() {
    const std::uint64_t low = u32();
    return low | (std::uint64_t{u32()} << 32);
  }
  // Up to n bytes, fewer when the input runs out.
  std::vector<std::uint8_t> take(std::size_t n) {
    n = std::min(n, size_ - std::min(pos_, size_));
    std::vector<std::uint8_t> out(data_ + pos_, data_ + pos_ + n);
    pos_ += n;
    return out;
  }

  // Mostly near the six valid indexes, sometimes any 32-bit value.
  vst::VstInt32 index() {
    const std::uint8_t b = u8();
    return b < 0xF0 ? static_cast<vst::VstInt32>(b % 12) - 3 : static_cast<vst::VstInt32>(u32());
  }
  float value() {
    static constexpr float kSpecial[] = {0.0f,
                                         -0.0f,
                                         1.0f,
                                         -1.0f,
                                         0.5f,
                                         2.0f,
                                         1e30f,
                                         -1e30f,
                                         99999999.0f,
                                         -9999999.0f,
                                         std::numeric_limits<float>::quiet_NaN(),
                                         std::numeric_limits<float>::infinity(),
                                         -std::numeric_limits<float>::infinity(),
                                         std::numeric_limits<float>::max(),
                                         std::numeric_limits<float>::lowest(),
                                         std::numeric_limits<float>::min(),
                                         std::numeric_limits<float>::denorm_min(),
                                         -std::numeric_limits<float>::denorm_min(),
                                         std::bit_cast<float>(0x7fa00000u) /* signalling NaN */,
                                         1234567.5f};
    const std::uint8_t mode = u8();
    if (mode < 96) return kSpecial[u8() % std::size(kSpecial)];
    if (mode < 192) return static_cast<float>(u8()) / 255.0f;
    return std::bit_cast<float>(u32());
  }
  vst::VstIntPtr intptr() {
    const std::uint8_t mode = u8();
    if (mode < 128) return static_cast<vst::VstIntPtr>(static_cast<std::int8_t>(u8()));
    if (mode < 224) return static_cast<vst::VstIntPtr>(static_cast<std::int32_t>(u32()));
    return static_cast<vst::VstIntPtr>(u64());
  }
  std::string text(std::size_t maxLength) {
    const auto bytes = take(u8() % (maxLength + 1));
    return std::string(bytes.begin(), bytes.end());
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// A host-owned buffer of exactly `size` bytes, prefilled with a marker.
struct HostBuffer {
  explicit HostBuffer(std::size_t size, unsigned char fill = 0xA5)
      : bytes(std::make_unique<unsigned char[]>(size)), size(size) {
    std::memset(bytes.get(), fill, size);
  }
  char* text() { return reinterpret_cast<char*>(bytes.get()); }
  bool terminated() const { return std::memchr(bytes.get(), 0, size) != nullptr; }
  bool untouched(unsigned char fill = 0xA5) const {
    return std::all_of(bytes.get(), bytes.get() + size, [&](unsigned char b) { return b == fill; });
  }
  std::unique_ptr<unsigned char[]> bytes;
  std::size_t size;
};

}  // namespace fuzzing
