/*
 * Adapts the VST 2.4 effect calls to the plug-in core: audio, parameters and chunks pass through
 * to core_, while identity, capabilities and the program name are answered here.
 * createEffectInstance zeroes the memory before the constructor runs, and the constructor
 * registers channels, formats and capabilities with the base class.
 */
#include "plugin/Solvane.h"

#include <cstring>
#include <new>
#include <string_view>

namespace solvane {
namespace {

static_assert(std::atomic<char>::is_always_lock_free && sizeof(std::atomic<char>) == 1);

// Relaxed order is enough because each character stands alone and no other data is published
// through the name.
constexpr auto kRelaxed = std::memory_order_relaxed;

}  // namespace

Solvane::Solvane(vst::audioMasterCallback audioMaster, NoiseSeeds seeds)
    : AudioEffectX(audioMaster, 0, kNumParams), core_(seeds) {
  canDoSet.insert("plugAsChannelInsert");
  canDoSet.insert("plugAsSend");
  canDoSet.insert("x2in2out");
  setNumInputs(2);
  setNumOutputs(2);
  setUniqueID(info::kUniqueId);
  canProcessReplacing(true);
  canDoubleReplacing(true);
  // Tells the host to save and restore through getChunk and setChunk instead of parameter by
  // parameter.
  programsAreChunks(true);
  setProgramName("Default");
}

Solvane::~Solvane() = default;

void Solvane::processReplacing(float** inputs, float** outputs, vst::VstInt32 sampleFrames) {
  // The rate is read afresh for each block, so a change reaches the core with the next call.
  core_.process(inputs, outputs, sampleFrames, getSampleRate());
}

void Solvane::processDoubleReplacing(double** inputs, double** outputs, vst::VstInt32 sampleFrames) {
  core_.process(inputs, outputs, sampleFrames, getSampleRate());
}

void Solvane::setParameter(vst::VstInt32 index, float value) { core_.setParameter(index, value); }

float Solvane::getParameter(vst::VstInt32 index) { return core_.parameter(index); }

void Solvane::getParameterName(vst::VstInt32 index, char* text) {
  // An index outside the table leaves the host's buffer untouched.
  if (PluginCore::isParameter(index)) vst::vst_strncpy(text, info::kParameters[index].name, vst::kVstMaxParamStrLen);
}

void Solvane::getParameterLabel(vst::VstInt32 index, char* label) {
  if (PluginCore::isParameter(index)) vst::vst_strncpy(label, info::kParameters[index].label, vst::kVstMaxParamStrLen);
}

void Solvane::getParameterDisplay(vst::VstInt32 index, char* text) {
  if (PluginCore::isParameter(index)) PluginCore::displayText(core_.parameter(index), text);
}

// The name is copied one atomic character at a time: a reader racing a
// rename may see a mix of the two names, never a torn or unterminated one.
void Solvane::setProgramName(const char* name) {
  std::size_t n = 0;
  for (; n < vst::kVstMaxProgNameLen && name[n] != '\0'; ++n) programName[n].store(name[n], kRelaxed);
  // Clears the tail of a longer earlier name. It runs through the extra last slot, so even a name
  // cut at the limit keeps its terminator.
  for (; n <= vst::kVstMaxProgNameLen; ++n) programName[n].store('\0', kRelaxed);
}

void Solvane::getProgramName(char* name) {
  std::size_t n = 0;
  for (; n < vst::kVstMaxProgNameLen; ++n) {
    // Loaded once, so the character tested is the one copied even if a rename lands in between.
    const char c = programName[n].load(kRelaxed);
    if (c == '\0') break;
    name[n] = c;
  }
  name[n] = '\0';
}

vst::VstInt32 Solvane::getChunk(void** data, bool /*isPreset*/) {
  *data = const_cast<void*>(core_.saveState());
  return kChunkSize;
}

// A block too short for the six values of 1.0 restores none of them, so the
// state never holds half a preset (the core's decoding gives the defaults for
// values added since).
vst::VstInt32 Solvane::setChunk(void* data, vst::VstInt32 byteSize, bool /*isPreset*/) {
  // The sign is tested before the cast, which would turn -1 into an enormous size.
  if (byteSize > 0) core_.restoreState(data, static_cast<std::size_t>(byteSize));
  return 0;
}

bool Solvane::getEffectName(char* name) {
  vst::vst_strncpy(name, info::kEffectName, vst::kVstMaxEffectNameLen);
  return true;
}

bool Solvane::getVendorString(char* text) {
  vst::vst_strncpy(text, info::kVendor, vst::kVstMaxVendorStrLen);
  return true;
}

bool Solvane::getProductString(char* text) {
  vst::vst_strncpy(text, info::kProduct, vst::kVstMaxProductStrLen);
  return true;
}

vst::VstInt32 Solvane::getVendorVersion() { return info::kVendorVersion; }

vst::VstInt32 Solvane::getPluginCategory() { return vst::kPlugCategEffect; }

vst::VstInt32 Solvane::canDo(const char* text) {
  if (!text) return -1;
  // The set's transparent comparison takes the view directly, without building a std::string; -1
  // is VST's explicit no.
  return canDoSet.find(std::string_view(text)) != canDoSet.end() ? 1 : -1;
}

vst::AudioEffect* createEffectInstance(vst::audioMasterCallback audioMaster, const NoiseSeeds* seeds) noexcept {
  // Plain operator new guarantees just the default alignment, so a stricter class needs the
  // aligned form, and the release below must use the matching one.
  constexpr bool kOverAligned = alignof(Solvane) > __STDCPP_DEFAULT_NEW_ALIGNMENT__;
  void* memory = kOverAligned ? ::operator new (sizeof(Solvane), std::align_val_t{alignof(Solvane)}, std::nothrow)
                              : ::operator new(sizeof(Solvane), std::nothrow);
  if (!memory) return nullptr;
  std::memset(memory, 0, sizeof(Solvane));
  try {
    // Placement new builds in the block already held; the seeds are drawn inside the try as well.
    return new (memory) Solvane(audioMaster, seeds ? *seeds : drawNoiseSeeds());
  } catch (...) {
    // When the constructor throws, its finished members are already destroyed, but placement new
    // does not free the block, so it is released here.
    if constexpr (kOverAligned) ::operator delete (memory, std::align_val_t{alignof(Solvane)});
    else ::operator delete(memory);
    return nullptr;
  }
}

}  // namespace solvane
