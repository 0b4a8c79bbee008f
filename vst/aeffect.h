// The VST 2.4 binary interface: the record a plug-in hands to its host, the
// dispatcher opcodes, flags and string limits. Plain C layout; the offsets are
// checked below for 32- and 64-bit builds.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
// Host and plug-in may be built separately, so both must agree on the calling convention; spelling
// it out makes it independent of the compiler's default setting.
#define VSTCALL __cdecl
#else
#define VSTCALL
#endif

namespace vst {

using VstInt32 = std::int32_t;
using VstIntPtr = std::intptr_t;

// Declared ahead because the function types below take a pointer to the record, while the record
// itself holds pointers of those types.
struct AEffect;

using audioMasterCallback = VstIntPtr(VSTCALL*)(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                                void* ptr, float opt);
using AEffectDispatcherProc = VstIntPtr(VSTCALL*)(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                                  void* ptr, float opt);
using AEffectProcessProc = void(VSTCALL*)(AEffect* effect, float** inputs, float** outputs, VstInt32 sampleFrames);
using AEffectProcessDoubleProc = void(VSTCALL*)(AEffect* effect, double** inputs, double** outputs,
                                                VstInt32 sampleFrames);
using AEffectSetParameterProc = void(VSTCALL*)(AEffect* effect, VstInt32 index, float value);
using AEffectGetParameterProc = float(VSTCALL*)(AEffect* effect, VstInt32 index);

// HostedPlugin compares a returned record's magic with this value before it makes any call through
// it.
inline constexpr VstInt32 kEffectMagic = 0x56737450;  // 'VstP'

// Field order, types and sizes are a contract with separately built binaries. Reordering or
// inserting a field moves the later ones, and the offset checks below then stop the build.
struct AEffect {
  VstInt32 magic;
  AEffectDispatcherProc dispatcher;
  AEffectProcessProc process;  // deprecated accumulating process
  AEffectSetParameterProc setParameter;
  AEffectGetParameterProc getParameter;
  VstInt32 numPrograms;
  VstInt32 numParams;
  VstInt32 numInputs;
  VstInt32 numOutputs;
  VstInt32 flags;
  VstIntPtr resvd1;
  VstIntPtr resvd2;
  VstInt32 initialDelay;
  VstInt32 realQualities;
  VstInt32 offQualities;
  float ioRatio;
  // Belongs to the plug-in side: AudioEffect stores its own address here, and the entry points
  // cast it back. A null makes them refuse or ignore the call.
  void* object;
  void* user;
  VstInt32 uniqueID;
  VstInt32 version;
  AEffectProcessProc processReplacing;
  AEffectProcessDoubleProc processDoubleReplacing;
  // Fills the record up to its fixed size: 88 + 56 = 144 bytes with 4-byte pointers, 136 + 56 =
  // 192 with 8-byte ones.
  char future[56];
};

// The offset a field has with this build's pointer size.
constexpr std::size_t offsetForPointerSize(std::size_t off32, std::size_t off64) {
  return sizeof(void*) == 4 ? off32 : off64;
}
// A mismatch in either pointer size is a compile error for builds of that size; one build checks
// only its own column.
#define VST_CHECK_OFFSET(field, off32, off64) \
  static_assert(offsetof(AEffect, field) == offsetForPointerSize(off32, off64))
VST_CHECK_OFFSET(magic, 0, 0);
// The first place where the columns differ: an 8-byte pointer needs 8-byte alignment, so four
// bytes of padding follow magic.
VST_CHECK_OFFSET(dispatcher, 4, 8);
VST_CHECK_OFFSET(process, 8, 16);
VST_CHECK_OFFSET(setParameter, 12, 24);
VST_CHECK_OFFSET(getParameter, 16, 32);
VST_CHECK_OFFSET(numPrograms, 20, 40);
VST_CHECK_OFFSET(numParams, 24, 44);
VST_CHECK_OFFSET(numInputs, 28, 48);
VST_CHECK_OFFSET(numOutputs, 32, 52);
VST_CHECK_OFFSET(flags, 36, 56);
// In 64-bit builds flags ends at 60, and four more padding bytes bring this pointer-sized field to
// 64.
VST_CHECK_OFFSET(resvd1, 40, 64);
VST_CHECK_OFFSET(resvd2, 44, 72);
VST_CHECK_OFFSET(initialDelay, 48, 80);
VST_CHECK_OFFSET(realQualities, 52, 84);
VST_CHECK_OFFSET(offQualities, 56, 88);
VST_CHECK_OFFSET(ioRatio, 60, 92);
VST_CHECK_OFFSET(object, 64, 96);
VST_CHECK_OFFSET(user, 68, 104);
VST_CHECK_OFFSET(uniqueID, 72, 112);
VST_CHECK_OFFSET(version, 76, 116);
VST_CHECK_OFFSET(processReplacing, 80, 120);
VST_CHECK_OFFSET(processDoubleReplacing, 84, 128);
VST_CHECK_OFFSET(future, 88, 136);
#undef VST_CHECK_OFFSET
// Covers what the offsets cannot: the length of the last field and any padding after it.
static_assert(sizeof(AEffect) == (sizeof(void*) == 4 ? 144 : 192));

// Single bits, combined in AEffect::flags by setFlag: replacing plus program chunks gives 16 + 32
// = 48.
enum EffectFlags : VstInt32 {
  effFlagsHasEditor = 1 << 0,
  effFlagsCanReplacing = 1 << 4,
  effFlagsProgramChunks = 1 << 5,
  effFlagsIsSynth = 1 << 8,
  effFlagsNoSoundInStop = 1 << 9,
  effFlagsCanDoubleReplacing = 1 << 12,
};

// Numbers for calls from plug-in to host. They overlap with the effect opcodes, so a number has
// meaning only together with its direction.
enum AudioMasterOpcode : VstInt32 {
  audioMasterAutomate = 0,
  audioMasterVersion = 1,
  audioMasterCurrentId = 2,
  audioMasterIdle = 3,
  audioMasterWantMidi = 6,
  audioMasterGetTime = 7,
};

// These numbers cross the binary boundary, so existing values must not change, and the gaps must
// stay. AudioEffect answers 0 to an opcode that no case handles.
enum EffectOpcode : VstInt32 {
  effOpen = 0,
  effClose = 1,
  effSetProgram = 2,
  effGetProgram = 3,
  effSetProgramName = 4,
  effGetProgramName = 5,
  effGetParamLabel = 6,
  effGetParamDisplay = 7,
  effGetParamName = 8,
  effSetSampleRate = 10,
  effSetBlockSize = 11,
  effMainsChanged = 12,
  effEditGetRect = 13,
  effEditOpen = 14,
  effEditClose = 15,
  effEditIdle = 19,
  effGetChunk = 23,
  effSetChunk = 24,
  effProcessEvents = 25,
  effCanBeAutomated = 26,
  effString2Parameter = 27,
  effGetProgramNameIndexed = 29,
  effGetInputProperties = 33,
  effGetOutputProperties = 34,
  effGetPlugCategory = 35,
  effSetSpeakerArrangement = 42,
  effSetBypass = 44,
  effGetEffectName = 45,
  effGetVendorString = 47,
  effGetProductString = 48,
  effGetVendorVersion = 49,
  effVendorSpecific = 50,
  effCanDo = 51,
  effGetTailSize = 52,
  effGetParameterProperties = 56,
  effGetVstVersion = 58,
  effStartProcess = 71,
  effStopProcess = 72,
  effSetProcessPrecision = 77,
  effLastOpcode = 79,
};

enum PlugCategory : VstInt32 {
  kPlugCategUnknown = 0,
  kPlugCategEffect = 1,
};

// The limits count characters without the terminator. Passing kVstMaxParamStrLen as maxLen to
// vst_strncpy or float2string can write 9 bytes.
inline constexpr int kVstMaxProgNameLen = 24;
inline constexpr int kVstMaxParamStrLen = 8;
inline constexpr int kVstMaxVendorStrLen = 64;
inline constexpr int kVstMaxProductStrLen = 64;
inline constexpr int kVstMaxEffectNameLen = 32;

// Serves both directions: the default answer to effGetVstVersion and defaultHostCallback's answer
// to audioMasterVersion.
inline constexpr VstInt32 kVstVersion = 2400;

// Four characters packed with the first in the most significant byte.
constexpr VstInt32 fourCharCode(const char (&c)[5]) {
  // The array size of 5 admits four characters and the terminator. Going through unsigned char
  // stops a character above 127 from spreading its sign bits over the others. "VstP" gives
  // 0x56737450, the value of kEffectMagic.
  return static_cast<VstInt32>((static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) << 24) |
                               (static_cast<std::uint32_t>(static_cast<unsigned char>(c[1])) << 16) |
                               (static_cast<std::uint32_t>(static_cast<unsigned char>(c[2])) << 8) |
                               static_cast<std::uint32_t>(static_cast<unsigned char>(c[3])));
}

}  // namespace vst

// The library entry every VST 2.4 plug-in exports (as VSTPluginMain and main).
using VstPluginMainProc = vst::AEffect*(VSTCALL*)(vst::audioMasterCallback host);
