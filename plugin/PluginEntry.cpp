#include "plugin/PluginEntry.h"

#include "plugin/Solvane.h"

namespace solvane {

vst::AEffect* pluginEntry(vst::audioMasterCallback host) noexcept {
  if (!host) return nullptr;
  try {
    if (host(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
  } catch (...) {
    return nullptr;
  }
  vst::AudioEffect* effect = createEffectInstance(host);
  return effect ? effect->getAeffect() : nullptr;
}

}  // namespace solvane
