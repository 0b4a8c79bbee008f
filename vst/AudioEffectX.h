// The VST 2.x extensions over AudioEffect: identity strings, capability
// queries, plug-in category and version answers. Text pointers reaching these
// overrides are non-null (the dispatcher checks them).
#pragma once

#include "vst/AudioEffect.h"

namespace vst {

class AudioEffectX : public AudioEffect {
 public:
  using AudioEffect::AudioEffect;

  // [any] as AudioEffect::dispatcher.
  VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

  // [main] open, becomes resumed. Asks whether the effect takes MIDI; only a
  // yes makes it tell the host.
  void resume() override;

  // [any] Identity and capability answers; hosts ask them at any time.
  virtual bool getEffectName(char* /*name*/) { return false; }
  virtual bool getVendorString(char* /*text*/) { return false; }
  virtual bool getProductString(char* /*text*/) { return false; }
  virtual VstInt32 getVendorVersion() { return 0; }
  virtual VstInt32 getPluginCategory() { return kPlugCategUnknown; }
  // 1 yes, -1 no, 0 undecided.
  virtual VstInt32 canDo(const char* /*text*/) { return 0; }
  virtual bool canParameterBeAutomated(VstInt32 index) { return isParameterIndex(index); }
  virtual VstInt32 getGetTailSize() { return 0; }
  virtual VstInt32 getVstVersion() { return kVstVersion; }

 protected:
  void wantEvents() { callHost(audioMasterWantMidi, 0, 1); }
};

}  // namespace vst
