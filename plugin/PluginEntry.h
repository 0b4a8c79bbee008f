// The whole library entry, callable in-process: asks the host for its VST
// version once, and on a non-zero answer creates one effect and returns its
// record. Null when the host answers 0, the callback is null or creation fails.
// The effect's noise seeds come from std::rand(), as a host expects, or are given.
#pragma once

#include "engine/OutputStep.h"
#include "vst/aeffect.h"

namespace solvane {

vst::AEffect* pluginEntry(vst::audioMasterCallback host) noexcept;
vst::AEffect* pluginEntry(vst::audioMasterCallback host, NoiseSeeds seeds) noexcept;

}  // namespace solvane
