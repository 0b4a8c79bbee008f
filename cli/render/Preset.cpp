/*
 * Converts between a Preset and the bytes of a preset file, with every number stored as a
 * big-endian 32-bit word. Encoding appends a fixed header and then either one opaque chunk or a
 * list of floats. Decoding walks the same layout through a bounds-checked cursor, so truncated
 * input ends in a PresetError rather than a read past the buffer. It also accepts bank chunks,
 * which encoding refuses. Matching the preset to a plug-in is a separate step, taken once decoding
 * has succeeded.
 */
#include "cli/render/Preset.h"

#include "host/Names.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>

namespace solvane::cli {
namespace {

constexpr std::size_t kNameField = 28;
// Seven words (28 bytes) plus the 28-byte name field.
constexpr std::size_t kProgramHeader = 56;  // up to the chunk size or the first value
constexpr std::size_t kBankHeader = 156;    // up to the chunk size
constexpr std::size_t kBankReserved = 128;

const vst::VstInt32 kContainer = vst::fourCharCode("CcnK");
const vst::VstInt32 kProgramChunk = vst::fourCharCode("FPCh");
const vst::VstInt32 kBankChunk = vst::fourCharCode("FBCh");
const vst::VstInt32 kProgramValues = vst::fourCharCode("FxCk");
const vst::VstInt32 kBankValues = vst::fourCharCode("FxBk");

void putWord(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A forward-only cursor over borrowed bytes: the spans it hands out point into the caller's
// buffer, so whatever must outlive that buffer has to be copied.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint32_t word() {
    need(4);
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | bytes_[at_++];
    return v;
  }
  std::span<const std::uint8_t> take(std::size_t n) {
    need(n);
    auto part = bytes_.subspan(at_, n);
    at_ += n;
    return part;
  }
  std::size_t left() const { return bytes_.size() - at_; }

 private:
  // at_ never passes the end, so the subtraction cannot wrap; comparing n with what is left also
  // avoids the overflow that at_ + n could have with a huge n.
  void need(std::size_t n) const {
    if (bytes_.size() - at_ < n) throw PresetError("damaged preset: the file ends too early");
  }
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

// Stops at the first zero byte; a field without one is taken whole, all 28 bytes.
std::string nameFrom(std::span<const std::uint8_t> field) {
  const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
  return std::string(field.begin(), end);
}

}  // namespace

std::string fourCharText(vst::VstInt32 code) { return host::fourCharacters(code); }

std::vector<std::uint8_t> encodePreset(const Preset& preset) {
  const bool chunked = preset.kind == PresetKind::programChunk;
  if (!chunked && preset.kind != PresetKind::programValues) throw PresetError("only program presets can be written");
  const std::size_t body = chunked ? 4 + preset.chunk.size() : 4 * preset.values.size();
  std::vector<std::uint8_t> out;
  out.reserve(kProgramHeader + body);
  putWord(out, kContainer);
  // The size field leaves out its own word and the container word before it: three values make a
  // body of 12, so it holds 56 - 8 + 12 = 60 in a file of 68 bytes.
  putWord(out, static_cast<std::uint32_t>(kProgramHeader - 8 + body));
  putWord(out, chunked ? kProgramChunk : kProgramValues);
  putWord(out, 1);
  putWord(out, static_cast<std::uint32_t>(preset.uniqueId));
  putWord(out, static_cast<std::uint32_t>(preset.pluginVersion));
  // A value list is counted from the values really written, so the header cannot disagree with the
  // body; a chunk hides its parameters, so there the caller's count is used.
  putWord(out, static_cast<std::uint32_t>(chunked ? preset.count : static_cast<vst::VstInt32>(preset.values.size())));
  std::uint8_t name[kNameField] = {};
  // Copies at most 27 bytes, which leaves a terminating zero even when a long name is cut.
  std::copy_n(preset.programName.data(), std::min(preset.programName.size(), kNameField - 1), name);
  out.insert(out.end(), name, name + kNameField);
  if (chunked) {
    putWord(out, static_cast<std::uint32_t>(preset.chunk.size()));
    out.insert(out.end(), preset.chunk.begin(), preset.chunk.end());
  } else {
    for (float v : preset.values) putWord(out, std::bit_cast<std::uint32_t>(v));
  }
  return out;
}

Preset decodePreset(std::span<const std::uint8_t> bytes) {
  Reader header(bytes);
  if (bytes.size() < 8 || header.word() != static_cast<std::uint32_t>(kContainer))
    throw PresetError("not a preset file (no CcnK header)");
  const std::uint32_t declared = header.word();
  // At least 8 bytes are known to exist here, so the subtraction cannot wrap. Bytes beyond the
  // declared size are tolerated and ignored.
  if (declared > bytes.size() - 8) throw PresetError("damaged preset: the file ends too early");
  // The size field bounds everything that follows.
  Reader in(bytes.subspan(8, declared));
  Preset preset;
  const auto kind = static_cast<vst::VstInt32>(in.word());
  const std::uint32_t formatVersion = in.word();
  preset.uniqueId = static_cast<vst::VstInt32>(in.word());
  preset.pluginVersion = static_cast<vst::VstInt32>(in.word());
  preset.count = static_cast<vst::VstInt32>(in.word());
  if (formatVersion < 1 || formatVersion > 2) throw PresetError("damaged preset: unknown format version");
  if (kind == kProgramChunk || kind == kProgramValues) {
    preset.programName = nameFrom(in.take(kNameField));
    if (kind == kProgramChunk) {
      preset.kind = PresetKind::programChunk;
      const std::uint32_t size = in.word();
      if (size > in.left()) throw PresetError("damaged preset: the chunk runs past the end of the file");
      const auto chunk = in.take(size);
      preset.chunk.assign(chunk.begin(), chunk.end());
    } else {
      preset.kind = PresetKind::programValues;
      // The sign is tested before the cast, which would turn -1 into a huge count. Dividing what
      // is left, rather than multiplying the count, keeps the test free of overflow: 10 bytes left
      // allow 2 values.
      if (preset.count < 0 || static_cast<std::size_t>(preset.count) > in.left() / 4)
        throw PresetError("damaged preset: the parameter list runs past the end of the file");
      // Bit patterns are taken as they are, NaN included; resolveSettings does the range check.
      for (vst::VstInt32 i = 0; i < preset.count; ++i) preset.values.push_back(std::bit_cast<float>(in.word()));
    }
  } else if (kind == kBankChunk) {
    preset.kind = PresetKind::bankChunk;
    in.take(kBankReserved);
    const std::uint32_t size = in.word();
    if (size > in.left()) throw PresetError("damaged preset: the chunk runs past the end of the file");
    const auto chunk = in.take(size);
    preset.chunk.assign(chunk.begin(), chunk.end());
  } else if (kind == kBankValues) {
    throw PresetError("banks of parameter lists (FxBk) are not supported");
  } else {
    throw PresetError("damaged preset: unknown kind \"" + fourCharText(kind) + "\"");
  }
  static_assert(kBankHeader == 8 + 20 + kBankReserved);
  return preset;
}

void requireSamePlugin(const Preset& preset, vst::VstInt32 uniqueId) {
  // Only the ID decides; a differing pluginVersion is accepted.
  if (preset.uniqueId != uniqueId)
    throw PresetError("preset for another plug-in (ID '" + fourCharText(preset.uniqueId) + "', this one is '" +
                      fourCharText(uniqueId) + "')");
}

}  // namespace solvane::cli
