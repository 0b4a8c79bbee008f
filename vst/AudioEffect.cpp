/*
 * Puts a C record of function pointers in front of an AudioEffect object, so that a host can drive
 * a C++ effect. The constructor fills the record and stores the object in it; each entry that does
 * any work gets the object back from there, drops calls it cannot pass on, and forwards the others
 * to the object's methods. Dispatch and process calls also report to the object's HostContract
 * before and after the forwarded call. No exception leaves an entry, since the caller sits behind
 * a C interface. The text helpers write bounded strings for display.
 */
#include "vst/AudioEffect.h"

#include <climits>
#include <cmath>

namespace vst {
namespace {

AudioEffect* objectOf(AEffect* effect) { return effect ? static_cast<AudioEffect*>(effect->object) : nullptr; }

// Opcodes whose `ptr` the dispatcher hands on as text or chunk data; dispatchEntry refuses them
// when it is null, so the methods behind them need not expect that.
bool needsPointer(VstInt32 opcode) {
  switch (opcode) {
    case effSetProgramName:
    case effGetProgramName:
    case effGetParamLabel:
    case effGetParamDisplay:
    case effGetParamName:
    case effGetChunk:
    case effSetChunk:
    case effGetEffectName:
    case effGetVendorString:
    case effGetProductString:
    case effCanDo: return true;
    default: return false;
  }
}

bool isParameterText(VstInt32 opcode) {
  return opcode == effGetParamLabel || opcode == effGetParamDisplay || opcode == effGetParamName;
}

// The protocol's "no" for an opcode: -1 from a capability query, 0 otherwise.
VstIntPtr refusal(VstInt32 opcode) { return opcode == effCanDo ? -1 : 0; }

// The counts come from the record at call time, and the frame count plays no part: a call for zero
// frames still needs every channel pointer.
template <typename Sample>
bool channelsPresent(const AEffect* effect, Sample** inputs, Sample** outputs) {
  if (!inputs || !outputs) return false;
  for (VstInt32 c = 0; c < effect->numInputs; ++c)
    if (!inputs[c]) return false;
  for (VstInt32 c = 0; c < effect->numOutputs; ++c)
    if (!outputs[c]) return false;
  return true;
}

// A missing pointer is reported to the contract before the call is refused. The catch is
// essential: an exception leaving a noexcept function ends the process, and the host with it.
VstIntPtr VSTCALL dispatchEntry(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                float opt) noexcept {
  AudioEffect* object = objectOf(effect);
  if (!object) return refusal(opcode);
  HostContract& contract = object->hostContract();
  const bool pointerMissing = !ptr && needsPointer(opcode);
  contract.beforeDispatch(opcode, value, pointerMissing);
  if (pointerMissing) return refusal(opcode);
  if (isParameterText(opcode) && (index < 0 || index >= effect->numParams)) return 0;
  // The dispatcher narrows the size to 32 bits. Where VstIntPtr has 64, a size of 2^32 + 4 would
  // otherwise arrive as 4.
  if (opcode == effSetChunk) value = value < 0 ? 0 : (value > INT32_MAX ? INT32_MAX : value);
  VstIntPtr answer = 0;
  try {
    answer = object->dispatcher(opcode, index, value, ptr, opt);
  } catch (...) {
    answer = refusal(opcode);
  }
  if (opcode != effClose) contract.afterDispatch(opcode, value);  // after effClose the object is gone
  return answer;
}

void VSTCALL setParameterEntry(AEffect* effect, VstInt32 index, float value) noexcept {
  AudioEffect* object = objectOf(effect);
  if (!object || index < 0 || index >= effect->numParams) return;
  try {
    object->setParameter(index, value);
  } catch (...) {}
}

float VSTCALL getParameterEntry(AEffect* effect, VstInt32 index) noexcept {
  AudioEffect* object = objectOf(effect);
  if (!object || index < 0 || index >= effect->numParams) return 0.0f;
  try {
    return object->getParameter(index);
  } catch (...) {
    return 0.0f;
  }
}

// One body for both sample types; calling through the pointer to a virtual method still reaches
// the subclass's override.
template <typename Sample, void (AudioEffect::*process)(Sample**, Sample**, VstInt32)>
void VSTCALL processEntry(AEffect* effect, Sample** inputs, Sample** outputs, VstInt32 frames) noexcept {
  AudioEffect* object = objectOf(effect);
  if (!object) return;
  HostContract& contract = object->hostContract();
  if (!channelsPresent(effect, inputs, outputs)) {
    contract.noteMissingChannels();
    return;
  }
  // A refused entry returns without leaveProcess; an accepted one reaches it even when the method
  // throws, because the catch swallows the exception.
  if (!contract.enterProcess()) return;
  try {
    (object->*process)(inputs, outputs, frames);
  } catch (...) {}
  contract.leaveProcess();
}

// The old accumulating process: hosts that still call it get their output
// buffers back untouched.
void VSTCALL accumulatingProcessEntry(AEffect*, float**, float**, VstInt32) noexcept {}

double powerOfTen(int n) {
  double p = 1.0;
  for (int k = 0; k < n; ++k) p *= 10.0;
  return p;
}

}  // namespace

// Writes up to maxLen characters and then the terminator, so `dst` needs maxLen + 1 bytes. A null
// `src` gives an empty text.
void vst_strncpy(char* dst, const char* src, std::size_t maxLen) {
  if (!dst) return;
  std::size_t n = 0;
  if (src)
    for (; n < maxLen && src[n] != '\0'; ++n) dst[n] = src[n];
  dst[n] = '\0';
}

// Fills maxLen characters with sign, integer digits, point and as many fraction digits as fit, cut
// off rather than rounded: at maxLen 8, 0.7f is stored just below 0.7 and gives "0.699999". The
// buffer needs maxLen + 1 bytes.
void float2string(float value, char* text, VstInt32 maxLen) {
  if (!text) return;
  if (maxLen < 1 || maxLen > 30) {
    text[0] = '\0';
    return;
  }
  double v = value;
  // NaN compares false with everything, so it would pass the limit test below and reach the
  // conversions to int.
  if (std::isnan(v)) return vst_strncpy(text, "NaN", static_cast<std::size_t>(maxLen));
  const bool negative = v < 0.0;
  double limit = powerOfTen(maxLen) - 1.0;
  if (negative) {
    v = -v;
    limit = powerOfTen(maxLen - 1) - 1.0;
  }
  if (v > limit) return vst_strncpy(text, "Huge!", static_cast<std::size_t>(maxLen));

  char integerDigits[32];  // units digit first
  int digitCount = 0;
  const double integerPart = std::floor(v);
  integerDigits[digitCount++] = static_cast<char>('0' + static_cast<int>(std::fmod(integerPart, 10.0)));
  int produced = (negative ? 1 : 0) + 1 + 1;  // sign, point, units digit
  double q = integerPart / 10.0;
  // At maxLen 8, 1234567.5 yields six more digits here, bringing `produced` to 8 and leaving q at
  // about 0.12, hence "1234567." with no fraction. 12345678 stops with q still above 1.
  for (; q >= 1.0 && produced < maxLen; q /= 10.0, ++produced)
    integerDigits[digitCount++] = static_cast<char>('0' + static_cast<int>(std::fmod(q, 10.0)));
  // Integer digits left over would be dropped from the top: not a text of
  // the value, so it counts as too large.
  if (q >= 1.0) return vst_strncpy(text, "Huge!", static_cast<std::size_t>(maxLen));

  char out[32];
  int length = 0;
  if (negative) out[length++] = '-';
  while (digitCount > 0) out[length++] = integerDigits[--digitCount];
  out[length++] = '.';
  const int fractionDigits = maxLen - produced;
  if (fractionDigits > 0) {
    double m = std::fmod(v, 1.0) * powerOfTen(fractionDigits);
    // Filled from the last digit backwards, as fmod yields the lowest digit first; leading zeros
    // of the fraction come out as '0'.
    for (int k = fractionDigits - 1; k >= 0; --k) {
      int digit = 0;
      if (m > 0.0) {
        digit = static_cast<int>(std::fmod(m, 10.0));
        m /= 10.0;
      }
      out[length + k] = static_cast<char>('0' + digit);
    }
    length += fractionDigits;
  }
  out[length] = '\0';
  // Cuts the point when the integer digits alone fill the text: 5 at maxLen 1 is built as "5." and
  // copied as "5".
  vst_strncpy(text, out, static_cast<std::size_t>(maxLen));
}

AudioEffect::AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
    : audioMaster_(audioMaster) {
  cEffect_.magic = kEffectMagic;
  cEffect_.dispatcher = dispatchEntry;
  cEffect_.process = accumulatingProcessEntry;
  cEffect_.setParameter = setParameterEntry;
  cEffect_.getParameter = getParameterEntry;
  cEffect_.numPrograms = numPrograms;
  cEffect_.numParams = numParams;
  cEffect_.numInputs = 1;
  cEffect_.numOutputs = 2;
  cEffect_.ioRatio = 1.0f;
  cEffect_.object = this;
  cEffect_.version = 1;
  cEffect_.processReplacing = processEntry<float, &AudioEffect::processReplacing>;
  cEffect_.processDoubleReplacing = processEntry<double, &AudioEffect::processDoubleReplacing>;
}

AudioEffect::~AudioEffect() = default;

// effClose deletes the object, so it must have been made with new, and nothing may touch a member
// afterwards. For both chunk opcodes a nonzero index selects the single program, zero the bank.
VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  char* text = static_cast<char*>(ptr);
  switch (opcode) {
    case effOpen: open(); return 0;
    case effClose:
      close();
      delete this;
      return 1;
    case effSetProgram: setProgram(static_cast<VstInt32>(value)); return 0;
    case effGetProgram: return getProgram();
    case effSetProgramName: setProgramName(text); return 0;
    case effGetProgramName: getProgramName(text); return 0;
    case effGetParamLabel: getParameterLabel(index, text); return 0;
    case effGetParamDisplay: getParameterDisplay(index, text); return 0;
    case effGetParamName: getParameterName(index, text); return 0;
    case effSetSampleRate: setSampleRate(opt); return 0;
    case effSetBlockSize: setBlockSize(static_cast<VstInt32>(value)); return 0;
    case effMainsChanged:
      if (value == 0) suspend();
      else resume();
      return 0;
    case effGetChunk: return getChunk(static_cast<void**>(ptr), index != 0);
    case effSetChunk: return setChunk(ptr, static_cast<VstInt32>(value), index != 0);
    default: return 0;
  }
}

// Out-of-range numbers leave the current program as it was; with numPrograms 0 that is every
// number.
void AudioEffect::setProgram(VstInt32 program) {
  if (program >= 0 && program < cEffect_.numPrograms) curProgram_.store(program, std::memory_order_relaxed);
}

// Answers 0 when the effect was constructed without a host callback.
VstIntPtr AudioEffect::callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  return audioMaster_ ? audioMaster_(&cEffect_, opcode, index, value, ptr, opt) : 0;
}

}  // namespace vst
