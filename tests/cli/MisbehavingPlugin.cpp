// Tiny VST 2.4 libraries for the renderer's plug-in lookup, built several
// ways: one crashes in its entry, one never returns from it, and one is a
// working 2-in 2-out effect whose texts are longer than the published limits
// and that talks on standard output when it loads, as real plug-ins often do.
// The others are that effect misbehaving in its first process call
// (MISBEHAVE_IN_PROCESS): ending the program, aborting, crashing, printing on
// standard output, giving non-finite samples, or changing the floating-point
// environment (rounding upwards, exceptions unmasked).
#include <unistd.h>
#include <cfenv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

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
void misbehave([[maybe_unused]] float** out) {
#if defined(MISBEHAVE_EXIT)
  std::exit(0);
#elif defined(MISBEHAVE_ABORT)
  std::abort();
#elif defined(MISBEHAVE_SEGV)
  std::raise(SIGSEGV);
#elif defined(MISBEHAVE_PRINT)
  std::puts("a plug-in's chatter on standard output");
  std::fflush(stdout);
#elif defined(MISBEHAVE_NONFINITE)
  out[0][0] = std::numeric_limits<float>::infinity();
  out[1][0] = std::numeric_limits<float>::quiet_NaN();
  out[0][1] = -std::numeric_limits<float>::infinity();
#elif defined(MISBEHAVE_FPENV)
  std::fesetround(FE_UPWARD);
  feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
#endif
}

bool misbehaved = false;

void VSTCALL process(vst::AEffect*, float** in, float** out, vst::VstInt32 frames) {
  for (int c = 0; c < 2; ++c) std::memcpy(out[c], in[c], sizeof(float) * std::size_t(frames));
  if (!misbehaved && frames > 1) {
    misbehaved = true;
    misbehave(out);
  }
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
#elif !defined(MISBEHAVE_IN_PROCESS)
  std::puts("test effect loaded");
#endif
  return &effect;
}
