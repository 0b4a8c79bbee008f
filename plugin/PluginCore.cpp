#include "plugin/PluginCore.h"

#include <bit>
#include <cstring>
#include <type_traits>
#include <utility>

#include "plugin/RoundingGuard.h"
#include "plugin/SavedState.h"
#include "vst/AudioEffect.h"

namespace solvane {
namespace {

static_assert(std::atomic<float>::is_always_lock_free && sizeof(std::atomic<float>) == sizeof(float));
// saveState() hands out the address of the atomic array as raw bytes, so each element must be
// exactly one byte wide.
static_assert(std::atomic<unsigned char>::is_always_lock_free && sizeof(std::atomic<unsigned char>) == 1);

constexpr auto kRelaxed = std::memory_order_relaxed;

float clampToUnit(float value) {
  if (value < 0.0f) return 0.0f;
  if (value > 1.0f) return 1.0f;
  return value;  // NaN stays as it is
}

template <typename Sample>
bool channelsPresent(const Sample* const* inputs, Sample* const* outputs) {
  // The pointer arrays are tested before their elements, so a null array is never indexed.
  return inputs && outputs && inputs[0] && inputs[1] && outputs[0] && outputs[1];
}

}  // namespace

PluginCore::PluginCore(NoiseSeeds seeds) : engine_(seeds) {
  for (int i = 0; i < info::kNumParams; ++i) values_[i].store(info::kParameters[i].defaultValue, kRelaxed);
}

void PluginCore::setParameter(std::int32_t index, float value) {
  if (isParameter(index)) values_[index].store(value, kRelaxed);
}

float PluginCore::parameter(std::int32_t index) const {
  return isParameter(index) ? values_[index].load(kRelaxed) : 0.0f;
}

// Unrolled, with each row's member known at compile time: once per block,
// six loads and six stores rather than a loop through the table.
ParameterValues PluginCore::values() const {
  ParameterValues p;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    // Each member as a constant: read from the table at run time, each
    // value would cost a load of its offset on every block.
    ((p.*std::integral_constant<float ParameterValues::*, info::kParameters[I].engineValue>::value =
          values_[I].load(kRelaxed)),
     ...);
  }
  (std::make_index_sequence<info::kNumParams>{});
  return p;
}

void PluginCore::displayText(float value, char* text) { vst::float2string(value, text, kDisplayLength); }

// Shifting makes the byte order independent of the machine: 0.5f has the bits 0x3F000000 and is
// written as 00 00 00 3F.
void PluginCore::encodeState(const State& values, unsigned char* bytes) {
  for (int i = 0; i < info::kNumParams; ++i) {
    const auto bits = std::bit_cast<std::uint32_t>(values[i]);
    for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<unsigned char>(bits >> (8 * b));
  }
}

void PluginCore::decodeValues(const unsigned char* bytes, std::size_t count, State& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i >= count) {
      values[i] = info::kParameters[i].defaultValue;
      continue;
    }
    std::uint32_t bits = 0;
    for (int b = 0; b < 4; ++b) bits |= static_cast<std::uint32_t>(bytes[4 * i + b]) << (8 * b);
    values[i] = clampToUnit(std::bit_cast<float>(bits));
  }
}

bool PluginCore::decodeState(const void* data, std::size_t size, State& values) {
  // The VST3 and CLAP block, as a preset saved through the CLAP build holds
  // it; any other block, a damaged marked one too, reads as values alone.
  if (data && size >= state::kHeaderSize && std::memcmp(data, state::kMark, sizeof state::kMark) == 0 &&
      state::decode(data, size, values))
    return true;
  if (!data || size < 4 * static_cast<std::size_t>(info::kFirstStateParams)) return false;
  decodeValues(static_cast<const unsigned char*>(data), size / 4, values);
  return true;
}

const void* PluginCore::saveState() {
  State values;
  for (int i = 0; i < info::kNumParams; ++i) values[i] = values_[i].load(kRelaxed);
  unsigned char bytes[info::kStateSize];
  encodeState(values, bytes);
  for (int i = 0; i < info::kStateSize; ++i) stateBlock_[i].store(bytes[i], kRelaxed);
  return stateBlock_.data();
}

void PluginCore::restoreState(const void* data, std::size_t size) {
  State values;
  if (!decodeState(data, size, values)) return;
  for (int i = 0; i < info::kNumParams; ++i) values_[i].store(values[i], kRelaxed);
}

void PluginCore::process(const float* const* inputs, float* const* outputs, std::int32_t frames, float sampleRate) {
  if (!channelsPresent(inputs, outputs)) return;
  const RoundingGuard nearest;
  engine_.process(inputs, outputs, frames, values(), sampleRate);
}

void PluginCore::process(const double* const* inputs, double* const* outputs, std::int32_t frames, float sampleRate) {
  if (!channelsPresent(inputs, outputs)) return;
  const RoundingGuard nearest;
  engine_.process(inputs, outputs, frames, values(), sampleRate);
}

}  // namespace solvane
