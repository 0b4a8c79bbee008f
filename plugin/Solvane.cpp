#include "plugin/Solvane.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

namespace solvane {
namespace {

static_assert(std::atomic<float>::is_always_lock_free && sizeof(std::atomic<float>) == sizeof(float));
static_assert(std::atomic<char>::is_always_lock_free && sizeof(std::atomic<char>) == 1);
static_assert(std::atomic<unsigned char>::is_always_lock_free && sizeof(std::atomic<unsigned char>) == 1);

constexpr auto relaxed = std::memory_order_relaxed;

constexpr const char* kParameterNames[Solvane::kNumParams] = {"Regen",   "Derez",   "Filter",
                                                              "EarlyRF", "Predlay", "Dry/Wet"};

float clampToUnit(float value) {
  if (value < 0.0f) return 0.0f;
  if (value > 1.0f) return 1.0f;
  return value;  // NaN stays as it is
}

}  // namespace

Solvane::Solvane(vst::audioMasterCallback audioMaster, NoiseSeeds seeds)
    : AudioEffectX(audioMaster, 0, kNumParams), engine(seeds) {
  canDoSet.insert("plugAsChannelInsert");
  canDoSet.insert("plugAsSend");
  canDoSet.insert("x2in2out");
  setNumInputs(2);
  setNumOutputs(2);
  setUniqueID(vst::fourCharCode("slvn"));
  canProcessReplacing(true);
  canDoubleReplacing(true);
  programsAreChunks(true);
  setProgramName("Default");
}

Solvane::~Solvane() = default;

ParameterValues Solvane::currentValues() const {
  ParameterValues p;
  p.regen = paramRegen.load(relaxed);
  p.derez = paramDerez.load(relaxed);
  p.filter = paramFilter.load(relaxed);
  p.earlyRF = paramEarlyRF.load(relaxed);
  p.predelay = paramPredelay.load(relaxed);
  p.dryWet = paramDryWet.load(relaxed);
  return p;
}

void Solvane::processReplacing(float** inputs, float** outputs, vst::VstInt32 sampleFrames) {
  engine.process(inputs, outputs, sampleFrames, currentValues(), getSampleRate());
}

void Solvane::processDoubleReplacing(double** inputs, double** outputs, vst::VstInt32 sampleFrames) {
  engine.process(inputs, outputs, sampleFrames, currentValues(), getSampleRate());
}

std::atomic<float>* Solvane::parameter(vst::VstInt32 index) {
  switch (index) {
    case 0: return &paramRegen;
    case 1: return &paramDerez;
    case 2: return &paramFilter;
    case 3: return &paramEarlyRF;
    case 4: return &paramPredelay;
    case 5: return &paramDryWet;
    default: return nullptr;
  }
}

void Solvane::setParameter(vst::VstInt32 index, float value) {
  if (auto* p = parameter(index)) p->store(value, relaxed);
}

float Solvane::getParameter(vst::VstInt32 index) {
  auto* p = parameter(index);
  return p ? p->load(relaxed) : 0.0f;
}

void Solvane::getParameterName(vst::VstInt32 index, char* text) {
  if (isParameterIndex(index)) vst::vst_strncpy(text, kParameterNames[index], vst::kVstMaxParamStrLen);
}

void Solvane::getParameterLabel(vst::VstInt32 index, char* label) {
  if (isParameterIndex(index)) vst::vst_strncpy(label, "", vst::kVstMaxParamStrLen);
}

void Solvane::getParameterDisplay(vst::VstInt32 index, char* text) {
  if (auto* p = parameter(index)) vst::float2string(p->load(relaxed), text, vst::kVstMaxParamStrLen);
}

// The name is copied one atomic character at a time: a reader racing a
// rename may see a mix of the two names, never a torn or unterminated one.
void Solvane::setProgramName(const char* name) {
  std::size_t n = 0;
  for (; n < vst::kVstMaxProgNameLen && name[n] != '\0'; ++n) programName[n].store(name[n], relaxed);
  for (; n <= vst::kVstMaxProgNameLen; ++n) programName[n].store('\0', relaxed);
}

void Solvane::getProgramName(char* name) {
  std::size_t n = 0;
  for (; n < vst::kVstMaxProgNameLen; ++n) {
    const char c = programName[n].load(relaxed);
    if (c == '\0') break;
    name[n] = c;
  }
  name[n] = '\0';
}

vst::VstInt32 Solvane::getChunk(void** data, bool /*isPreset*/) {
  for (vst::VstInt32 i = 0; i < kNumParams; ++i) {
    const auto bits = std::bit_cast<std::uint32_t>(parameter(i)->load(relaxed));
    for (int b = 0; b < 4; ++b) chunkBuffer[4 * i + b].store(static_cast<unsigned char>(bits >> (8 * b)), relaxed);
  }
  *data = static_cast<void*>(chunkBuffer.data());
  return kChunkSize;
}

// A block too short for all six values restores none of them, so the state
// never holds half a preset.
vst::VstInt32 Solvane::setChunk(void* data, vst::VstInt32 byteSize, bool /*isPreset*/) {
  if (byteSize < kChunkSize) return 0;
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (vst::VstInt32 i = 0; i < kNumParams; ++i) {
    std::uint32_t bits = 0;
    for (int b = 0; b < 4; ++b) bits |= static_cast<std::uint32_t>(bytes[4 * i + b]) << (8 * b);
    parameter(i)->store(clampToUnit(std::bit_cast<float>(bits)), relaxed);
  }
  return 0;
}

bool Solvane::getEffectName(char* name) {
  vst::vst_strncpy(name, "Solvane", vst::kVstMaxEffectNameLen);
  return true;
}

bool Solvane::getVendorString(char* text) {
  vst::vst_strncpy(text, "merrowgate", vst::kVstMaxVendorStrLen);
  return true;
}

bool Solvane::getProductString(char* text) {
  vst::vst_strncpy(text, "merrowgate Solvane", vst::kVstMaxProductStrLen);
  return true;
}

vst::VstInt32 Solvane::getVendorVersion() { return 1000; }

vst::VstInt32 Solvane::getPluginCategory() { return vst::kPlugCategEffect; }

vst::VstInt32 Solvane::canDo(const char* text) {
  if (!text) return -1;
  return canDoSet.find(std::string_view(text)) != canDoSet.end() ? 1 : -1;
}

vst::AudioEffect* createEffectInstance(vst::audioMasterCallback audioMaster, const NoiseSeeds* seeds) noexcept {
  constexpr bool overAligned = alignof(Solvane) > __STDCPP_DEFAULT_NEW_ALIGNMENT__;
  void* memory = overAligned ? ::operator new(sizeof(Solvane), std::align_val_t{alignof(Solvane)}, std::nothrow)
                             : ::operator new(sizeof(Solvane), std::nothrow);
  if (!memory) return nullptr;
  std::memset(memory, 0, sizeof(Solvane));
  try {
    return new (memory) Solvane(audioMaster, seeds ? *seeds : drawNoiseSeeds());
  } catch (...) {
    if constexpr (overAligned) ::operator delete(memory, std::align_val_t{alignof(Solvane)});
    else ::operator delete(memory);
    return nullptr;
  }
}

}  // namespace solvane
