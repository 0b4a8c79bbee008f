// The plug-in side of the VST 2.4 interface: a C++ object behind the AEffect
// record. The record's C entry points land here; the dispatcher turns opcodes
// into virtual operations. The dispatcher is the one place that checks what
// the host hands in (null pointers, parameter indexes) and it catches every
// exception, so overrides can assume sane arguments and nothing throws into
// the host. Knows nothing of any particular effect.
#pragma once

#include <cstddef>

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

  AEffect* getAeffect() { return &cEffect; }
  float getSampleRate() const { return sampleRate; }
  VstInt32 getBlockSize() const { return blockSize; }

  // Opcodes to operations. Arguments have been checked by the time an
  // override runs: text pointers are non-null, parameter indexes in range.
  virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

  virtual void open() {}
  virtual void close() {}
  virtual void suspend() {}
  virtual void resume() {}
  virtual void setSampleRate(float rate) { sampleRate = rate; }
  virtual void setBlockSize(VstInt32 size) { blockSize = size; }

  // Audio thread. Channel pointers are non-null.
  virtual void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) = 0;
  virtual void processDoubleReplacing(double** /*inputs*/, double** /*outputs*/, VstInt32 /*sampleFrames*/) {}

  // Any host thread; index within 0 .. numParams - 1.
  virtual void setParameter(VstInt32 /*index*/, float /*value*/) {}
  virtual float getParameter(VstInt32 /*index*/) { return 0.0f; }
  virtual void getParameterLabel(VstInt32 /*index*/, char* /*label*/) {}
  virtual void getParameterDisplay(VstInt32 /*index*/, char* /*text*/) {}
  virtual void getParameterName(VstInt32 /*index*/, char* /*text*/) {}

  virtual void setProgram(VstInt32 program);
  virtual VstInt32 getProgram() { return curProgram; }
  virtual void setProgramName(const char* /*name*/) {}
  virtual void getProgramName(char* name) { name[0] = '\0'; }

  // `data` is non-null; byteSize is at least 0.
  virtual VstInt32 getChunk(void** /*data*/, bool /*isPreset*/) { return 0; }
  virtual VstInt32 setChunk(void* /*data*/, VstInt32 /*byteSize*/, bool /*isPreset*/) { return 0; }

 protected:
  void setNumInputs(VstInt32 inputs) { cEffect.numInputs = inputs; }
  void setNumOutputs(VstInt32 outputs) { cEffect.numOutputs = outputs; }
  void setUniqueID(VstInt32 id) { cEffect.uniqueID = id; }
  void canProcessReplacing(bool state = true) { setFlag(effFlagsCanReplacing, state); }
  void canDoubleReplacing(bool state = true) { setFlag(effFlagsCanDoubleReplacing, state); }
  void programsAreChunks(bool state = true) { setFlag(effFlagsProgramChunks, state); }

  bool isParameterIndex(VstInt32 index) const { return index >= 0 && index < cEffect.numParams; }
  VstIntPtr callHost(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                     float opt = 0.0f);

  AEffect cEffect{};
  audioMasterCallback audioMaster;
  float sampleRate = 44100.0f;
  VstInt32 blockSize = 1024;
  VstInt32 curProgram = 0;

 private:
  void setFlag(VstInt32 flag, bool state) {
    cEffect.flags = state ? (cEffect.flags | flag) : (cEffect.flags & ~flag);
  }
};

}  // namespace vst
