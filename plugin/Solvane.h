// The Solvane effect as a VST 2.4 host sees it: identity, capabilities and a
// program name around the plug-in core, which holds the six parameters, the
// 24-byte saved state and the engine. The program name may be touched from any
// host thread while the audio thread processes, so it is held in atomics
// (relaxed) and no lock is ever taken.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <set>
#include <string>

#include "plugin/PluginCore.h"
#include "vst/AudioEffectX.h"

namespace solvane {

class Solvane : public vst::AudioEffectX {
 public:
  static constexpr vst::VstInt32 kNumParams = info::kNumParams;
  static constexpr vst::VstInt32 kChunkSize = info::kStateSize;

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
  std::array<std::atomic<char>, vst::kVstMaxProgNameLen + 1> programName;
  std::set<std::string, std::less<>> canDoSet;
  PluginCore core_;
};

// One Solvane in a single zero-filled allocation; null when memory or
// construction fails. Never throws. Without seeds the engine's noise seeds
// are drawn from std::rand() once the memory is there.
vst::AudioEffect* createEffectInstance(vst::audioMasterCallback audioMaster,
                                       const NoiseSeeds* seeds = nullptr) noexcept;

}  // namespace solvane
