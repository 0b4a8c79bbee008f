/*
 * Both entry points go through enter(), which queries the host before it creates anything. A null
 * seeds pointer means the seeds are to be drawn.
 */
#include "plugin/PluginEntry.h"

#include "plugin/Solvane.h"

namespace solvane {
namespace {

vst::AEffect* enter(vst::audioMasterCallback host, const NoiseSeeds* seeds) noexcept {
  if (!host) return nullptr;
  try {
    if (host(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
  } catch (...) {
    // An exception leaving this noexcept function would terminate the process, so it becomes a
    // null result.
    return nullptr;
  }
  vst::AudioEffect* effect = createEffectInstance(host, seeds);
  return effect ? effect->getAeffect() : nullptr;
}

}  // namespace

vst::AEffect* pluginEntry(vst::audioMasterCallback host) noexcept { return enter(host, nullptr); }

vst::AEffect* pluginEntry(vst::audioMasterCallback host, NoiseSeeds seeds) noexcept { return enter(host, &seeds); }

}  // namespace solvane
