// The whole library entry, callable in-process: asks the host for its VST
// version once, and on a non-zero answer creates one effect and returns its
// record. Null when the host answers 0, the callback is null or creation fails.
#pragma once

#include "vst/aeffect.h"

namespace solvane {

vst::AEffect* pluginEntry(vst::audioMasterCallback host) noexcept;

}  // namespace solvane
