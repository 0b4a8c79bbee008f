// Drives one plug-in instance in this process through its AEffect record,
// exactly as a host does: entry, dispatcher, parameter and process pointers.
#pragma once

#include <array>
#include <cstring>
#include <string>

#include "plugin/PluginEntry.h"
#include "plugin/SolvaneInfo.h"
#include "vst/aeffect.h"

namespace hardening {

// Reads nothing but the opcode, so it can be called before any record exists. The version query
// gets 2400 and every other opcode gets 0.
inline vst::VstIntPtr VSTCALL versionOnlyHost(vst::AEffect*, vst::VstInt32 opcode, vst::VstInt32, vst::VstIntPtr, void*,
                                              float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// Owns one record from the entry call until effClose. Copying is deleted because two owners would
// each close the same record. The entry may yield null, so test the instance before use: the
// forwarding calls dereference the pointer unchecked.
class Instance {
 public:
  explicit Instance(vst::audioMasterCallback host = versionOnlyHost) : effect_(solvane::pluginEntry(host)) {}
  ~Instance() { close(); }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  vst::AEffect* effect() const { return effect_; }
  explicit operator bool() const { return effect_ != nullptr; }

  // Const covers only the stored pointer, not the plug-in behind it, so threads can share a const
  // Instance and still change its state.
  vst::VstIntPtr dispatch(vst::VstInt32 opcode, vst::VstInt32 index = 0, vst::VstIntPtr value = 0, void* ptr = nullptr,
                          float opt = 0.0f) const {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
  }
  void setParameter(vst::VstInt32 index, float value) const { effect_->setParameter(effect_, index, value); }
  float getParameter(vst::VstInt32 index) const { return effect_->getParameter(effect_, index); }
  void process(float** in, float** out, vst::VstInt32 frames) const {
    effect_->processReplacing(effect_, in, out, frames);
  }
  void process(double** in, double** out, vst::VstInt32 frames) const {
    effect_->processDoubleReplacing(effect_, in, out, frames);
  }

  std::array<float, solvane::info::kNumParams> parameters() const {
    std::array<float, solvane::info::kNumParams> values{};
    for (int i = 0; i < solvane::info::kNumParams; ++i) values[std::size_t(i)] = getParameter(i);
    return values;
  }
  std::string programName() const {
    char name[vst::kVstMaxProgNameLen + 1] = {};
    dispatch(vst::effGetProgramName, 0, 0, name);
    // The bounded length keeps the read inside the array even if the plug-in wrote no terminator.
    return std::string(name, strnlen(name, sizeof name));
  }

  void close() {
    // The null check, with the reset below, makes a repeated close do nothing, so an explicit
    // close followed by the destructor sends effClose once.
    if (effect_ != nullptr) dispatch(vst::effClose);
    effect_ = nullptr;
  }

 private:
  vst::AEffect* effect_;
};

}  // namespace hardening
