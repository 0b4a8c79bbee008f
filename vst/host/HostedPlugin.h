// The host side of the interface: loads a VST 2.4 library, creates one effect
// through its entry and hands out the record. Used by our renderer, tests and
// benchmarks to drive any plug-in exactly as a host does.
#pragma once

#include <cfenv>
#include <memory>
#include <string>

#include "vst/aeffect.h"

namespace vst {

// Answers audioMasterVersion with 2400 and everything else with 0.
VstIntPtr VSTCALL defaultHostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                      float opt);

// Saves the floating-point environment (rounding mode, exception masks and
// flags; on x86 the x87 control word and MXCSR with its flush-to-zero bits)
// and puts it back at the end of scope, where `active`.
class FloatingPointScope {
 public:
  explicit FloatingPointScope(bool active = true) : active_(active) {
    if (active_) std::fegetenv(&saved_);
  }
  ~FloatingPointScope() {
    if (active_) std::fesetenv(&saved_);
  }
  FloatingPointScope(const FloatingPointScope&) = delete;
  FloatingPointScope& operator=(const FloatingPointScope&) = delete;

 private:
  bool active_;
  std::fenv_t saved_{};
};

class HostedPlugin {
 public:
  // Loads the library at `path` and creates an effect. On failure returns null
  // and sets `error` to one line saying what went wrong.
  static std::unique_ptr<HostedPlugin> load(const std::string& path, std::string& error,
                                            audioMasterCallback host = defaultHostCallback);
  // Creates an effect through an entry linked into this program (no library
  // to load or unload); otherwise the same as load().
  static std::unique_ptr<HostedPlugin> fromEntry(VstPluginMainProc entry, std::string& error,
                                                 audioMasterCallback host = defaultHostCallback);
  // Takes over a record made by other code in this program (a bridge to
  // another plug-in format); effClose ends it.
  static std::unique_ptr<HostedPlugin> adopt(AEffect* effect);
  ~HostedPlugin();  // effClose, then unloads the library (if one was loaded)
  HostedPlugin(const HostedPlugin&) = delete;
  HostedPlugin& operator=(const HostedPlugin&) = delete;

  AEffect* effect() const { return effect_; }
  VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                     float opt = 0.0f) const;
  // A text getter (name, display, label, identity strings); "" when it wrote nothing.
  std::string text(VstInt32 opcode, VstInt32 index = 0) const;
  void setParameter(VstInt32 index, float value) const;
  float getParameter(VstInt32 index) const;
  void process(float** in, float** out, VstInt32 frames) const;
  void process(double** in, double** out, VstInt32 frames) const;

  // Closes the effect now (effClose); the destructor then only unloads.
  void close();

  // Every later call into the effect leaves the caller's floating-point
  // environment as it found it, whatever the effect sets (off by default).
  void keepFloatingPointEnvironment(bool keep) { keepFloatingPoint_ = keep; }

 private:
  HostedPlugin(void* library, AEffect* effect) : library_(library), effect_(effect) {}
  void* library_;
  AEffect* effect_;
  bool keepFloatingPoint_ = false;
};

}  // namespace vst
