// Coverage-guided fuzzing of one plug-in instance through its AEffect record,
// the way a host drives it. The input is read front to back as a sequence of
// actions; every pointer handed over points at a buffer of the size a host
// would pass (exactly that size, so the address sanitizer sees any overrun).
// Beside crashes and undefined behaviour it checks a model of what the
// instance must keep: the six parameters, the program name, the saved state.
//
// Input layout: byte 0 chooses the host (0: it answers version 0, so the entry
// must return null). Then each action is one byte (action % kActions) and its
// arguments, see `Fuzzer::step`. An exhausted input reads as zeros.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ByteReader.h"
#include "plugin/PluginEntry.h"
#include "vst/aeffect.h"

namespace {

using fuzzing::Bytes;
using fuzzing::HostBuffer;
using vst::VstInt32;
using vst::VstIntPtr;

// Ends the process at the first broken rule, since the model is of no use after it.
void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "model check failed: %s\n", what);
    std::abort();
  }
}

// Lets a stored NaN match, which plain equality would report as lost.
bool sameValue(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Answers the version question alone; each other request from the plug-in gets 0.
VstIntPtr VSTCALL hostAnswering2400(vst::AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}
VstIntPtr VSTCALL hostAnsweringZero(vst::AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) { return 0; }

constexpr int kMaxFrames = 4096;
// 24576 frames, enough for six blocks of the largest size.
constexpr long kFrameBudget = 6 * kMaxFrames;  // per input, to keep executions fast
constexpr std::size_t kNameLen = vst::kVstMaxProgNameLen;

// Drives one instance and keeps beside it what it must hold: params_, name_ and the address of the
// saved block. Actions that change the instance update these, and the checks compare them. A
// closed instance is replaced within the same input, with the model reset by open.
class Fuzzer {
 public:
  explicit Fuzzer(Bytes& in) : in_(in) { open(); }
  ~Fuzzer() { close(); }

  // Must match the cases of step: a smaller number leaves the last ones unreached, a larger one
  // spends input on nothing.
  static constexpr int kActions = 12;

  void step() {
    switch (in_.u8() % kActions) {
      case 0: dispatchAny(); break;
      case 1: setParameter(); break;
      case 2: checkParameter(in_.index()); break;
      case 3: process<float>(); break;
      case 4: process<double>(); break;
      case 5: setChunk(); break;
      case 6: checkChunk(); break;
      case 7: renameAndCheck(); break;
      case 8: textGetter(); break;
      case 9: canDo(); break;
      case 10: oldProcess(); break;
      case 11: dispatch(vst::effSetSampleRate, 0, 0, nullptr, sampleRate()); break;
    }
  }

 private:
  void open() {
    // Restarts the C library's random sequence, so code that draws from rand behaves the same when
    // an input is replayed.
    std::srand(1);
    effect_ = solvane::pluginEntry(hostAnswering2400);
    require(effect_ != nullptr, "entry returned null for a version 2400 host");
    // The values a new instance must report. markedValues has the same six as its defaults, so the
    // two lists have to change together.
    params_ = {0.5f, 1.0f, 0.5f, 0.5f, 0.0f, 0.5f};
    name_ = "Default";
    // The block need only stay put within one instance; a new one may hand out another address.
    chunkAddress_ = nullptr;
  }
  void close() {
    if (effect_) require(dispatch(vst::effClose) == 1, "effClose did not answer 1");
    // Cleared so that the destructor cannot close the same instance a second time. open sets it
    // again.
    effect_ = nullptr;
  }

  VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f) {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
  }

  float sampleRate() {
    // Beside usual rates the table holds zero, a negative and an enormous one. The other branch
    // can add NaN and infinities.
    static constexpr float kRates[] = {44100.0f, 48000.0f, 96000.0f,  192000.0f, 8000.0f,
                                       22050.0f, 0.0f,     -44100.0f, 1e9f,      1.0f};
    return in_.u8() < 160 ? kRates[in_.u8() % std::size(kRates)] : in_.value();
  }

  void setParameter() {
    const VstInt32 index = in_.index();
    const float value = in_.value();
    effect_->setParameter(effect_, index, value);
    // The model keeps the value exactly as given: 1e30 or a NaN must come back from getParameter,
    // whereas a chunk's values are clamped. An index outside 0 to 5 must change nothing.
    if (index >= 0 && index < 6) params_[index] = value;
    checkParameter(index);
  }

  void checkParameter(VstInt32 index) {
    const float got = effect_->getParameter(effect_, index);
    if (index >= 0 && index < 6) require(sameValue(got, params_[index]), "getParameter lost a stored value");
    else require(got == 0.0f, "getParameter outside 0..5 is not 0");
  }

  void checkAllParameters() {
    for (VstInt32 i = 0; i < 6; ++i) checkParameter(i);
  }

  // A NaN fails both comparisons and passes through.
  static float clampToUnit(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

  // A block of the VST3 and CLAP layout: "SLVS", layout version and count of
  // values (16-bit little-endian), the values (version 1: nothing after them),
  // at most 4096 bytes; missing values at their defaults.
  static bool markedValues(const unsigned char* b, std::size_t size, std::array<float, 6>& v) {
    // The size is tested first, so neither the marker nor the header is read from a shorter block.
    // On each refusal v stays as it was, which setChunk relies on.
    if (size < 8 || size > 4096 || std::memcmp(b, "SLVS", 4) != 0) return false;
    const unsigned version = b[4] | b[5] << 8, count = b[6] | b[7] << 8;
    const std::size_t end = 8 + 4 * static_cast<std::size_t>(count);
    // With count 2, end is 16: version 1 must be exactly 16 bytes long, version 2 may be longer.
    if (version == 0 || count == 0 || size < end || (version == 1 && size != end)) return false;
    const std::array<float, 6> defaults = {0.5f, 1.0f, 0.5f, 0.5f, 0.0f, 0.5f};
    // Always fills six values: a larger count has its surplus ignored, a smaller one is completed
    // from the defaults.
    for (std::size_t i = 0; i < 6; ++i) {
      float f = defaults[i];
      if (i < count) std::memcpy(&f, b + 8 + 4 * i, 4);
      v[i] = i < count ? clampToUnit(f) : f;
    }
    return true;
  }

  // Works out from the bytes what the plug-in should now hold, by the marked layout or as bare
  // floats, and compares that with what it reports.
  void setChunk() {
    const std::uint8_t mode = in_.u8();
    // Mostly 0 to 48 bytes, around the 24 of six bare floats, otherwise up to 4096. The size can
    // exceed what the input still has.
    std::size_t size = mode < 200 ? in_.u8() % 49 : in_.u16() % 4097;
    const auto given = in_.take(size);
    // Exactly `size` bytes, the tail past the input zeroed.
    HostBuffer chunk(std::max<std::size_t>(size, 1), 0);
    std::copy(given.begin(), given.end(), chunk.bytes.get());
    // The null pointer goes only with a size of 0; any other size has that many readable bytes
    // behind it.
    const VstIntPtr r = dispatch(vst::effSetChunk, in_.u8() & 1, static_cast<VstIntPtr>(size),
                                 size == 0 && (mode & 1) ? nullptr : chunk.bytes.get());
    require(r == 0, "effSetChunk did not answer 0");
    // Starting from the current values means that a parameter the chunk does not reach is expected
    // to stay.
    std::array<float, 6> restored = params_;
    const bool marked = markedValues(chunk.bytes.get(), size, restored);
    // Takes whole floats only: a size of 10 gives two, since the third would need 12 bytes.
    for (std::size_t i = 0; !marked && i < 6 && 4 * i + 4 <= size; ++i) {
      float v;
      std::memcpy(&v, chunk.bytes.get() + 4 * i, 4);  // little-endian host
      restored[i] = clampToUnit(v);
    }
    // A marked block counts as complete even below 24 bytes; with count 1 it has 12 and still sets
    // all six parameters.
    if (marked || size >= 24) {
      params_ = restored;
    } else {
      // A short block restores nothing or only its whole floats.
      const std::array<float, 6> now = {get(0), get(1), get(2), get(3), get(4), get(5)};
      // Both outcomes are allowed, but only as a whole: a mixture in which some of the chunk's
      // floats were applied and others not fails.
      bool unchanged = true, partial = true;
      for (int i = 0; i < 6; ++i) {
        unchanged &= sameValue(now[i], params_[i]);
        partial &= sameValue(now[i], restored[i]);
      }
      require(unchanged || partial, "a short chunk changed what it does not hold");
      // The model follows whichever of the two happened, so later checks compare with the
      // instance's real values.
      params_ = now;
    }
    checkAllParameters();
    require(currentName() == name_, "effSetChunk touched the program name");
  }

  float get(VstInt32 i) { return effect_->getParameter(effect_, i); }

  // The saved block is six bare floats in parameter order, without the marker. Any index must give
  // the same answer.
  void checkChunk() {
    void* data = nullptr;
    const VstInt32 index = in_.index();
    require(dispatch(vst::effGetChunk, index, 0, &data) == 24, "effGetChunk did not answer 24");
    require(data != nullptr, "effGetChunk handed out no block");
    // A host may keep the pointer, so each call on one instance must hand out the same address.
    require(chunkAddress_ == nullptr || chunkAddress_ == data, "the saved-state block moved");
    chunkAddress_ = data;
    for (int i = 0; i < 6; ++i) {
      float v;
      std::memcpy(&v, static_cast<unsigned char*>(data) + 4 * i, 4);
      require(sameValue(v, params_[i]), "saved state differs from the parameters");
    }
  }

  std::string currentName() {
    // The buffer is prefilled with a non-zero marker, so a terminator found in it was written by
    // the plug-in.
    HostBuffer name(kNameLen + 1);
    dispatch(vst::effGetProgramName, 0, 0, name.text());
    require(name.terminated(), "program name not terminated within 25 bytes");
    return name.text();
  }

  void renameAndCheck() {
    // Up to 40 characters, so names longer than the 24 kept occur as well.
    const std::string text = in_.text(40);
    HostBuffer given(text.size() + 1, 0);
    std::memcpy(given.bytes.get(), text.data(), text.size());
    dispatch(vst::effSetProgramName, 0, 0, given.text());
    // Reads the text as a C string first, as the plug-in does: "ab", a zero byte and "cd" give
    // "ab". Only then is it cut, so 30 characters leave the first 24.
    name_ = std::string(given.text()).substr(0, kNameLen);
    require(currentName() == name_, "program name is not the first 24 characters given");
    checkAllParameters();
  }

  void textGetter() {
    static constexpr VstInt32 kOpcodes[] = {vst::effGetParamLabel,   vst::effGetParamDisplay, vst::effGetParamName,
                                            vst::effGetProgramName,  vst::effGetEffectName,   vst::effGetVendorString,
                                            vst::effGetProductString};
    const VstInt32 opcode = kOpcodes[in_.u8() % std::size(kOpcodes)];
    const VstInt32 index = in_.index();
    const bool perParameter =
        opcode == vst::effGetParamLabel || opcode == vst::effGetParamDisplay || opcode == vst::effGetParamName;
    // Exactly the size for this opcode, so a single character too many leaves the allocation.
    HostBuffer text(textSize(opcode));
    dispatch(opcode, index, 0, text.text());
    // A bad index must leave every marker byte in place. The opcodes that are not per parameter
    // must write terminated text whatever the index.
    if (perParameter && (index < 0 || index >= 6)) require(text.untouched(), "text written for a bad index");
    else require(text.terminated(), "text not terminated within its buffer");
  }

  // Sizes include the terminator. The 0 for other opcodes has a use as well: dispatchAny tells by
  // it which calls fill a text buffer.
  static std::size_t textSize(VstInt32 opcode) {
    switch (opcode) {
      case vst::effGetParamLabel:
      case vst::effGetParamDisplay:
      case vst::effGetParamName: return vst::kVstMaxParamStrLen + 1;
      case vst::effGetProgramName:
      case vst::effGetProgramNameIndexed: return kNameLen + 1;
      case vst::effGetEffectName: return vst::kVstMaxEffectNameLen + 1;
      case vst::effGetVendorString: return vst::kVstMaxVendorStrLen + 1;
      case vst::effGetProductString: return vst::kVstMaxProductStrLen + 1;
      default: return 0;
    }
  }

  void canDo() {
    // The three supported names stand among near misses: another case, a missing first letter, one
    // character too many, an empty string.
    static const char* kKnown[] = {"plugAsChannelInsert", "plugAsSend", "x2in2out", "plugassend",
                                   "receiveVstMidiEvent", "",           "2in2out",  "plugAsSend2"};
    const std::uint8_t mode = in_.u8();
    std::string text = mode < 128 ? std::string(kKnown[in_.u8() % std::size(kKnown)]) : in_.text(64);
    HostBuffer given(text.size() + 1, 0);
    std::memcpy(given.bytes.get(), text.data(), text.size());
    // The expectation is taken from the text up to its first zero byte, since that is all the
    // plug-in can see.
    const std::string asSeen = given.text();
    const bool yes = asSeen == "plugAsChannelInsert" || asSeen == "plugAsSend" || asSeen == "x2in2out";
    require(dispatch(vst::effCanDo, 0, 0, given.text()) == (yes ? 1 : -1), "canDo answered wrongly");
  }

  // Any opcode 0..79 with arbitrary arguments; effClose means a fresh instance.
  void dispatchAny() {
    const VstInt32 opcode = in_.u8() % (vst::effLastOpcode + 1);
    // The instance is gone after effClose, so it is replaced here and none of the checks below run
    // on it.
    if (opcode == vst::effClose) {
      close();
      open();
      return;
    }
    const VstInt32 index = in_.index();
    VstIntPtr value = in_.intptr();
    const float opt = in_.value();
    HostBuffer generic(512, 0);
    HostBuffer second(512, 0);
    void* slot = nullptr;
    void* ptr = generic.bytes.get();
    std::string text;
    std::unique_ptr<HostBuffer> sized;
    // Gives each opcode the kind of pointer it works with; a random one would only crash in ways
    // no host causes.
    switch (opcode) {
      case vst::effSetProgramName:
      case vst::effCanDo:
      case vst::effString2Parameter:
        text = in_.text(64);
        sized = std::make_unique<HostBuffer>(text.size() + 1, 0);
        std::memcpy(sized->bytes.get(), text.data(), text.size());
        ptr = sized->bytes.get();
        break;
      case vst::effGetProgramName:
      case vst::effGetParamLabel:
      case vst::effGetParamDisplay:
      case vst::effGetParamName:
      case vst::effGetProgramNameIndexed:
      case vst::effGetEffectName:
      case vst::effGetVendorString:
      case vst::effGetProductString:
        // Keeps the marker fill, which the untouched and terminated checks below depend on.
        sized = std::make_unique<HostBuffer>(textSize(opcode));
        ptr = sized->bytes.get();
        break;
      case vst::effEditGetRect:
      // These opcodes store a pointer through ptr, so they get the address of a pointer variable.
      case vst::effGetChunk: ptr = &slot; break;
      case vst::effSetChunk: {
        const auto bytes = in_.take(in_.u8() % 49);
        sized = std::make_unique<HostBuffer>(std::max<std::size_t>(bytes.size(), 1), 0);
        std::copy(bytes.begin(), bytes.end(), sized->bytes.get());
        // Replaces the arbitrary value by the true length, because the plug-in takes it as the
        // number of bytes behind ptr.
        value = static_cast<VstIntPtr>(bytes.size());
        ptr = sized->bytes.get();
        break;
      }
      case vst::effSetSpeakerArrangement:
      case 69:  // effGetSpeakerArrangement: value and ptr both point at host structures
        value = reinterpret_cast<VstIntPtr>(second.bytes.get());
        break;
      default:
        // The remaining opcodes get a null pointer about half the time, otherwise the zeroed 512
        // bytes.
        if (in_.u8() & 1) ptr = nullptr;
        break;
    }
    dispatch(opcode, index, value, ptr, opt);

    // Refresh the model where the opcode may legitimately change it.
    if (opcode == vst::effSetProgramName) name_ = std::string(static_cast<char*>(ptr)).substr(0, kNameLen);
    // Takes over whatever the instance now reports; the exact rules for chunks are checked in
    // setChunk.
    if (opcode == vst::effSetChunk) params_ = {get(0), get(1), get(2), get(3), get(4), get(5)};
    if (opcode == vst::effGetChunk) require(slot != nullptr, "effGetChunk handed out no block");
    // sized is also set for the opcodes that pass text or a chunk in; textSize gives 0 for those
    // and leaves them out.
    if (sized && textSize(opcode) != 0) {
      const bool perParameter =
          opcode == vst::effGetParamLabel || opcode == vst::effGetParamDisplay || opcode == vst::effGetParamName;
      // With a valid index an opcode may decline and write nothing, but whatever it writes must be
      // terminated.
      if (perParameter && (index < 0 || index >= 6)) require(sized->untouched(), "text written for a bad index");
      else if (!sized->untouched()) require(sized->terminated(), "text not terminated within its buffer");
    }
    checkAllParameters();
    require(currentName() == name_, "an opcode changed the program name");
  }

  template <typename Sample>
  static Sample special(std::uint8_t pick) {
    using L = std::numeric_limits<Sample>;
    // Built in the sample type itself, so the double run gets double's own extremes and denormals,
    // not widened floats.
    const Sample kSpecial[] = {Sample(0),      -Sample(0),    Sample(1),        Sample(-1),
                               L::quiet_NaN(), L::infinity(), -L::infinity(),   L::max(),
                               L::lowest(),    L::min(),      L::denorm_min(),  -L::denorm_min(),
                               Sample(1e-30),  Sample(1e30),  Sample(1.18e-23), Sample(0.25)};
    return kSpecial[pick % std::size(kSpecial)];
  }

  template <typename Sample>
  void process() {
    // Below 128 gives 0 to 64 frames, below 240 up to 4096, and the rest 0 down to -8.
    const std::uint8_t sizeMode = in_.u8();
    VstInt32 frames = sizeMode < 128   ? in_.u8() % 65
                      : sizeMode < 240 ? in_.u16() % (kMaxFrames + 1)
                                       : -static_cast<VstInt32>(in_.u8() % 9);
    // Once the budget is spent, positive sizes shrink to 0 and the call is still made. Negative
    // sizes pass unchanged and are charged as 0, so they never refill it.
    if (frames > 0 && framesLeft_ < frames) frames = static_cast<VstInt32>(std::max<long>(framesLeft_, 0));
    framesLeft_ -= std::max<VstInt32>(frames, 0);

    // At least one sample even for empty and negative blocks, so the check of the first output
    // sample has something to read.
    const std::size_t n = static_cast<std::size_t>(std::max<VstInt32>(frames, 1));
    std::vector<Sample> inL(n), inR(n), outL(n, Sample(7)), outR(n, Sample(7));
    const std::uint8_t fill = in_.u8();
    // Drawn for every fill, even those that use neither, so the bytes that follow keep their place
    // when fill changes.
    const Sample a = special<Sample>(in_.u8()), b = special<Sample>(in_.u8());
    switch (fill % 5) {
      case 0: break;  // digital silence
      case 1:
        std::fill(inL.begin(), inL.end(), a);
        std::fill(inR.begin(), inR.end(), b);
        break;
      case 2:  // raw bytes of the input, zeros past its end
        for (auto* ch : {&inL, &inR}) {
          // The left channel takes its bytes first and the right gets what remains; a short read
          // leaves the rest at zero.
          const auto raw = in_.take(n * sizeof(Sample));
          if (!raw.empty()) std::memcpy(ch->data(), raw.data(), raw.size());
        }
        break;
      case 3:
        for (std::size_t i = 0; i < n; ++i) {
          // With an infinite a the first sample is 0 times infinity, a NaN, and infinities of both
          // signs follow.
          inL[i] = static_cast<Sample>(std::sin(0.01 * static_cast<double>(i))) * a;
          // Every seventh sample is b, and the others are the left channel inverted.
          inR[i] = (i % 7 == 0) ? b : -inL[i];
        }
        break;
      case 4:
        for (std::size_t i = 0; i < n; ++i) inL[i] = inR[i] = (i & 1) ? a : b;
        break;
    }
    // The top bit is independent of the choice of signal: 0x83 is 131, so it gives case 1 and
    // processes in place.
    const bool inPlace = fill & 0x80;
    Sample* inputs[2] = {inL.data(), inR.data()};
    Sample* outputs[2] = {inPlace ? inL.data() : outL.data(), inPlace ? inR.data() : outR.data()};
    // Chosen at compile time, because each entry accepts only its own sample type.
    if constexpr (sizeof(Sample) == sizeof(float)) effect_->processReplacing(effect_, inputs, outputs, frames);
    else effect_->processDoubleReplacing(effect_, inputs, outputs, frames);
    // In place the outputs are the inputs and carry no marker 7, so only separate buffers can be
    // checked.
    if (frames <= 0 && !inPlace)
      require(outL[0] == Sample(7) && outR[0] == Sample(7), "a block of no frames wrote output");
  }

  void oldProcess() {
    // The older call adds to its outputs, so they start from something other than zero. The result
    // is not compared.
    std::vector<float> l(64, 0.5f), r(64, 0.5f), ol(64, 0.25f), orr(64, 0.25f);
    float* in[2] = {l.data(), r.data()};
    float* out[2] = {ol.data(), orr.data()};
    effect_->process(effect_, in, out, 64);
  }

  Bytes& in_;
  vst::AEffect* effect_ = nullptr;
  std::array<float, 6> params_{};
  std::string name_;
  void* chunkAddress_ = nullptr;
  // Not reset by open, so closing and reopening within one input gains no extra frames.
  long framesLeft_ = kFrameBudget;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  // An empty input reads as 0 and takes this path too.
  if (in.u8() == 0) {
    require(solvane::pluginEntry(hostAnsweringZero) == nullptr, "entry created an effect for version 0");
    return 0;
  }
  // The constructor opens the instance and the destructor closes it, so each input also checks the
  // answer to effClose.
  Fuzzer fuzzer(in);
  for (int actions = 0; actions < 256 && !in.empty(); ++actions) fuzzer.step();
  return 0;
}
