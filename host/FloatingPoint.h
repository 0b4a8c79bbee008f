// Plug-ins change the floating-point environment (rounding mode, flush to
// zero, unmasked exceptions) and leave it changed. Every call into a hosted
// plug-in runs inside a PluginCall, which puts the caller's environment back
// when the call returns. No allocation: safe on the audio thread.
#pragma once

#include <cfenv>

namespace solvane::host {

class PluginCall {
 public:
  PluginCall() { std::fegetenv(&saved_); }
  ~PluginCall() { std::fesetenv(&saved_); }
  PluginCall(const PluginCall&) = delete;
  PluginCall& operator=(const PluginCall&) = delete;

 private:
  std::fenv_t saved_{};
};

}  // namespace solvane::host
