#include "cli/WetArrival.h"

#include <string_view>

#include "engine/Timing.h"
#include "plugin/SolvaneInfo.h"

namespace solvane::cli {
namespace {

constexpr int parameterIndex(std::string_view name) {
  for (int i = 0; i < info::kNumParams; ++i)
    if (name == info::kParameters[i].name) return i;
  return -1;
}

}  // namespace

double wetArrivalSeconds(const vst::HostedPlugin& plugin, int sampleRate) {
  const vst::AEffect& effect = *plugin.effect();
  if (effect.uniqueID == info::kUniqueId && effect.numParams == info::kNumParams) {
    const float derez = plugin.getParameter(parameterIndex("Derez"));
    const float predelay = plugin.getParameter(parameterIndex("Predlay"));
    return wetArrivalFrames(derez, predelay, float(sampleRate)) / sampleRate;
  }
  const auto reported = plugin.dispatch(vst::effGetTailSize);
  return reported > 1 ? double(reported) / sampleRate : 0.0;
}

}  // namespace solvane::cli
