// The plug-in side of the VST 2.4 interface: a C++ object behind the AEffect
// record. The record's C entry points land here; the dispatcher turns opcodes
// into virtual operations. The entry points are the one place that checks
// what the host hands in (null pointers, parameter indexes) and how it calls
// (HostContract.h: lifecycle, overlapping calls), and they catch every
// exception, so overrides can assume sane arguments and nothing throws into
// the host. Knows nothing of any particular effect.
//
// Every virtual operation carries a tag: which host thread calls it, and when.
//   [main]   the host's main thread, while no process call runs; the state
//            named is the one the protocol calls it in
//   [audio]  the audio thread, while resumed, one call at a time
//   [any]    any host thread at any time, also while another processes: an
//            override keeps such state in atomics and takes no lock
#pragma once

#include <atomic>
#include <cstddef>

#include "vst/HostContract.h"
#include "vst/aeffect.h"

namespace vst {

// Copies at most maxLen characters of src and always terminates dst (so dst
// needs maxLen + 1 bytes). A null src gives the empty text.
void vst_strncpy(char* dst, const char* src, std::size_t maxLen);

// Fixed-point decimal text of at most maxLen characters: the integer digits,
// a point, then as many fraction digits (truncated, never rounded) as fit.
// Values too large for maxLen give "Huge!", a NaN gives "NaN".
void float2string(float value, char* text, VstInt32 maxLen);

class AudioEffect {
 public:
  AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);
  virtual ~AudioEffect();
  AudioEffect(const AudioEffect&) = delete;
  AudioEffect& operator=(const AudioEffect&) = delete;

  AEffect* getAeffect() { return &cEffect_; }
  // Any thread; the rate is read once per block while another thread may set it.
  float getSampleRate() const { return sampleRate_.load(std::memory_order_relaxed); }
  VstInt32 getBlockSize() const { return blockSize_.load(std::memory_order_relaxed); }
  Lifecycle lifecycle() const { return contract_.lifecycle(); }
  // For the record's entry points.
  HostContract& hostContract() { return contract_; }

  // [any] Opcodes to operations; each opcode has the tag of the operation it
  // reaches. Arguments have been checked by the time an override runs: text
  // pointers are non-null, parameter indexes in range.
  virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

  virtual void open() {}     // [main] created, becomes open
  virtual void close() {}    // [main] open; the base then deletes the object
  virtual void suspend() {}  // [main] resumed, becomes open
  virtual void resume() {}   // [main] open, becomes resumed
  // [main] open (not resumed). Stored atomically, so a host that sets it
  // while processing does no harm; the new rate counts from the next block.
  virtual void setSampleRate(float rate) { sampleRate_.store(rate, std::memory_order_relaxed); }
  virtual void setBlockSize(VstInt32 size) { blockSize_.store(size, std::memory_order_relaxed); }  // [main] open

  // [audio] Channel pointers are non-null.
  virtual void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) = 0;
  virtual void processDoubleReplacing(double** /*inputs*/, double** /*outputs*/, VstInt32 /*sampleFrames*/) {}

  // [any] Hosts automate from the audio thread as well. Index within
  // 0 .. numParams - 1.
  virtual void setParameter(VstInt32 /*index*/, float /*value*/) {}
  virtual float getParameter(VstInt32 /*index*/) { return 0.0f; }
  virtual void getParameterLabel(VstInt32 /*index*/, char* /*label*/) {}   // [any]
  virtual void getParameterDisplay(VstInt32 /*index*/, char* /*text*/) {}  // [any]
  virtual void getParameterName(VstInt32 /*index*/, char* /*text*/) {}     // [any]

  virtual void setProgram(VstInt32 program);                                             // [any]
  virtual VstInt32 getProgram() { return curProgram_.load(std::memory_order_relaxed); }  // [any]
  virtual void setProgramName(const char* /*name*/) {}                                   // [any]
  virtual void getProgramName(char* name) { name[0] = '\0'; }                            // [any]

  // [any] `data` is non-null; byteSize is at least 0.
  virtual VstInt32 getChunk(void** /*data*/, bool /*isPreset*/) { return 0; }
  virtual VstInt32 setChunk(void* /*data*/, VstInt32 /*byteSize*/, bool /*isPreset*/) { return 0; }

 protected:
  void setNumInputs(VstInt32 inputs) { cEffect_.numInputs = inputs; }
  void setNumOutputs(VstInt32 outputs) { cEffect_.numOutputs = outputs; }
  void setUniqueID(VstInt32 id) { cEffect_.uniqueID = id; }
  void canProcessReplacing(bool state = true) { setFlag(effFlagsCanReplacing, state); }
  void canDoubleReplacing(bool state = true) { setFlag(effFlagsCanDoubleReplacing, state); }
  void programsAreChunks(bool state = true) { setFlag(effFlagsProgramChunks, state); }

  bool isParameterIndex(VstInt32 index) const { return index >= 0 && index < cEffect_.numParams; }
  VstIntPtr callHost(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f);

  AEffect cEffect_{};
  audioMasterCallback audioMaster_;
  std::atomic<float> sampleRate_{44100.0f};
  std::atomic<VstInt32> blockSize_{1024};
  std::atomic<VstInt32> curProgram_{0};

 private:
  HostContract contract_;
  void setFlag(VstInt32 flag, bool state) {
    cEffect_.flags = state ? (cEffect_.flags | flag) : (cEffect_.flags & ~flag);
  }
};

}  // namespace vst
