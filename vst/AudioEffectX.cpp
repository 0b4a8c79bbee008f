/*
 * Answers the identity and capability opcodes and hands the others to AudioEffect::dispatcher,
 * whose effMainsChanged case leads back to resume here.
 */
#include "vst/AudioEffectX.h"

namespace vst {

VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  char* text = static_cast<char*>(ptr);
  switch (opcode) {
    case effCanBeAutomated: return canParameterBeAutomated(index) ? 1 : 0;
    case effGetPlugCategory: return getPluginCategory();
    case effGetEffectName: return getEffectName(text) ? 1 : 0;
    case effGetVendorString: return getVendorString(text) ? 1 : 0;
    case effGetProductString: return getProductString(text) ? 1 : 0;
    case effGetVendorVersion: return getVendorVersion();
    case effCanDo: return canDo(text);
    case effGetTailSize: return getGetTailSize();
    case effGetVstVersion: return getVstVersion();
    default: return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
  }
}

void AudioEffectX::resume() {
  // Compares with exactly 1 because a "no" is -1, which would also count as true. An override of
  // resume has to call this one to keep the MIDI request.
  if (canDo("receiveVstMidiEvent") == 1) wantEvents();
}

}  // namespace vst
