/*
 * Estimates when an effect's delayed signal first arrives. A plug-in recognised by its id and
 * parameter count is computed from its two timing parameters; others fall back on the tail they
 * report.
 */
#include "cli/WetArrival.h"

#include "engine/Timing.h"
#include "plugin/SolvaneInfo.h"

namespace solvane::cli {
namespace {

constexpr int kDerez = info::parameterIndex(&ParameterValues::derez);
constexpr int kPredelay = info::parameterIndex(&ParameterValues::predelay);
static_assert(kDerez >= 0 && kPredelay >= 0, "the wet signal's arrival reads Derez and Predlay");

}  // namespace

double wetArrivalSeconds(const vst::HostedPlugin& plugin, int sampleRate) {
  const vst::AEffect& effect = *plugin.effect();
  if (effect.uniqueID == info::kUniqueId && effect.numParams == info::kNumParams) {
    const float derez = plugin.getParameter(kDerez);
    const float predelay = plugin.getParameter(kPredelay);
    return wetArrivalFrames(derez, predelay, float(sampleRate)) / sampleRate;
  }
  const auto reported = plugin.dispatch(vst::effGetTailSize);
  // In VST 2 a tail size of 1 means no tail, so 0 and 1 both give zero.
  return reported > 1 ? double(reported) / sampleRate : 0.0;
}

}  // namespace solvane::cli
