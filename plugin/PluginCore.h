// The format-neutral heart of the plug-in: the six parameter values, the
// 24-byte saved state and the engine instance. Every format adapter (our VST
// 2.4 class, the framework-built LV2, VST3 and CLAP plug-ins) holds one and
// maps its host's calls onto it. Parameters and state may be touched from any
// host thread while the audio thread processes, so they are atomics (relaxed:
// each value stands alone); process() reads all six once per block.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/OutputStep.h"
#include "engine/Reverb.h"
#include "plugin/SolvaneInfo.h"

namespace solvane {

class PluginCore {
 public:
  explicit PluginCore(NoiseSeeds seeds);

  static constexpr bool isParameter(std::int32_t index) { return index >= 0 && index < info::kNumParams; }

  // Stores the value as the host sent it (NaN and out-of-range values too; the
  // engine's block set-up absorbs them). Any other index changes nothing.
  void setParameter(std::int32_t index, float value);
  // The stored value; 0 for any other index.
  float parameter(std::int32_t index) const;
  ParameterValues values() const;

  // A parameter's display text: at most kDisplayLength characters and a terminator.
  static constexpr int kDisplayLength = 8;
  static void displayText(float value, char* text);

  // The saved state: the values as little-endian floats in table order
  // (kStateSize bytes). Decoding reads the values the block holds, at most
  // kNumParams of them, clamps each into 0..1 (NaN stays) and gives the
  // default for each it lacks; a block that is null or holds fewer than the
  // kFirstStateParams values of 1.0 gives nothing. A block of the VST3 and
  // CLAP layout (SavedState.h) gives its values: a preset saved through the
  // CLAP build holds one.
  using State = std::array<float, info::kNumParams>;
  static void encodeState(const State& values, unsigned char* bytes);
  static bool decodeState(const void* data, std::size_t size, State& values);
  // Reads `count` little-endian floats (at most kNumParams are read), clamped
  // as above, and gives the rest their defaults.
  static void decodeValues(const unsigned char* bytes, std::size_t count, State& values);

  // Writes the six current values into the state block and returns its
  // address, the same for the core's whole life.
  const void* saveState();
  // Restores all six values from a block that decodes, else none.
  void restoreState(const void* data, std::size_t size);

  // Inputs and outputs: two channel pointers each. Frame counts of 0 or less
  // and null channel pointers process nothing. The block runs in
  // round-to-nearest whatever rounding the host set (RoundingGuard.h).
  void process(const float* const* inputs, float* const* outputs, std::int32_t frames, float sampleRate);
  void process(const double* const* inputs, double* const* outputs, std::int32_t frames, float sampleRate);

  // The engine back to silence as constructed, with its seeds (Reverb::reset);
  // parameters and state kept. Between blocks, on the thread that processes.
  void resetEngine() { engine_.reset(); }

 private:
  std::array<std::atomic<float>, info::kNumParams> values_;
  Reverb engine_;
  std::array<std::atomic<unsigned char>, info::kStateSize> stateBlock_{};
};

}  // namespace solvane
