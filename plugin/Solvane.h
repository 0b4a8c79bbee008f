// The Solvane effect as a host sees it: identity, capabilities, six
// parameters, a 24-byte saved state and a program name around the reverb
// engine. Parameters, program name and saved state may be touched from any
// host thread while the audio thread processes, so they are held in atomics
// (relaxed: each value stands alone) and no lock is ever taken.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <set>
#include <string>

#include "engine/Reverb.h"
#include "vst/AudioEffectX.h"

namespace solvane {

class Solvane : public vst::AudioEffectX {
 public:
  static constexpr vst::VstInt32 kNumParams = 6;
  static constexpr vst::VstInt32 kChunkSize = 4 * kNumParams;

  Solvane(vst::audioMasterCallback audioMaster, NoiseSeeds seeds);
  ~Solvane() override;

  void processReplacing(float** inputs, float** outputs, vst::VstInt32 sampleFrames) override;
  void processDoubleReplacing(double** inputs, double** outputs, vst::VstInt32 sampleFrames) override;

  void setParameter(vst::VstInt32 index, float value) override;
  float getParameter(vst::VstInt32 index) override;

  void setProgramName(const char* name) override;
  void getProgramName(char* name) override;

  void getParameterLabel(vst::VstInt32 index, char* label) override;
  void getParameterDisplay(vst::VstInt32 index, char* text) override;
  void getParameterName(vst::VstInt32 index, char* text) override;

  vst::VstInt32 getChunk(void** data, bool isPreset) override;
  vst::VstInt32 setChunk(void* data, vst::VstInt32 byteSize, bool isPreset) override;

  bool getEffectName(char* name) override;
  bool getVendorString(char* text) override;
  bool getProductString(char* text) override;
  vst::VstInt32 getVendorVersion() override;
  vst::VstInt32 canDo(const char* text) override;
  vst::VstInt32 getPluginCategory() override;

 private:
  std::atomic<float>* parameter(vst::VstInt32 index);
  ParameterValues currentValues() const;

  std::array<std::atomic<char>, vst::kVstMaxProgNameLen + 1> programName;
  std::set<std::string, std::less<>> canDoSet;
  std::atomic<float> paramRegen{0.5f};
  std::atomic<float> paramDerez{1.0f};
  std::atomic<float> paramFilter{0.5f};
  std::atomic<float> paramEarlyRF{0.5f};
  std::atomic<float> paramPredelay{0.0f};
  std::atomic<float> paramDryWet{0.5f};
  Reverb engine;
  // Six little-endian floats; its address is what getChunk hands out.
  std::array<std::atomic<unsigned char>, kChunkSize> chunkBuffer;
};

// One Solvane in a single zero-filled allocation; null when memory or
// construction fails. Never throws. Without seeds the engine's noise seeds
// are drawn from std::rand() once the memory is there.
vst::AudioEffect* createEffectInstance(vst::audioMasterCallback audioMaster,
                                       const NoiseSeeds* seeds = nullptr) noexcept;

}  // namespace solvane
