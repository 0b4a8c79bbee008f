// Tiny VST 2.4 libraries for the renderer's plug-in lookup, built three ways:
// one crashes in its entry, one never returns from it, and one is a working
// 2-in 2-out effect whose texts are longer than the published limits and
// that talks on standard output when it loads, as real plug-ins often do.
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "vst/aeffect.h"

namespace {

const char* const kNames[] = {"Reverberation Time", "Early Level", "X"};
const char* const kDisplays[] = {"10.000000", "100.000000", "0"};
const char* const kLabels[] = {"seconds", "%", ""};

vst::VstIntPtr VSTCALL dispatch(vst::AEffect*, vst::VstInt32 opcode, vst::VstInt32 index, vst::VstIntPtr, void* ptr,
                                float) {
  auto text = [ptr](const char* s) {
    std::strcpy(static_cast<char*>(ptr), s);
    return 1;
  };
  const bool known = index >= 0 && index < 3;
  switch (opcode) {
    case vst::effGetEffectName: return text("Long Named Test Effect");
    case vst::effGetVendorString: return text("Solvane tests");
    case vst::effGetParamName: return known ? text(kNames[index]) : 0;
    case vst::effGetParamDisplay: return known ? text(kDisplays[index]) : 0;
    case vst::effGetParamLabel: return known ? text(kLabels[index]) : 0;
    default: return 0;
  }
}

void VSTCALL setParameter(vst::AEffect*, vst::VstInt32, float) {}
float VSTCALL getParameter(vst::AEffect*, vst::VstInt32) { return 0.5f; }
void VSTCALL process(vst::AEffect*, float** in, float** out, vst::VstInt32 frames) {
  for (int c = 0; c < 2; ++c) std::memcpy(out[c], in[c], sizeof(float) * std::size_t(frames));
}

vst::AEffect effect = [] {
  vst::AEffect e{};
  e.magic = vst::kEffectMagic;
  e.dispatcher = dispatch;
  e.setParameter = setParameter;
  e.getParameter = getParameter;
  e.numParams = 3;
  e.numInputs = 2;
  e.numOutputs = 2;
  e.flags = vst::effFlagsCanReplacing;
  e.uniqueID = 0x74657374;  // 'test'
  e.processReplacing = process;
  return e;
}();

}  // namespace

extern "C" __attribute__((visibility("default"))) vst::AEffect* VSTPluginMain(vst::audioMasterCallback) {
#if defined(MISBEHAVE_CRASH)
  std::raise(SIGSEGV);
#elif defined(MISBEHAVE_HANG)
  for (;;) pause();
#else
  std::puts("test effect loaded");
#endif
  return &effect;
}
