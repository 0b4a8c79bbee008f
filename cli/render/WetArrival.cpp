/*
 * Bounds how long an effect's wet signal may take to arrive, from its current settings when it is
 * recognised and from its reported tail otherwise.
 */
#include "cli/render/WetArrival.h"

#include "engine/Timing.h"
#include "plugin/SolvaneInfo.h"

namespace solvane::cli {
namespace {

constexpr int kDerez = info::parameterIndex(&ParameterValues::derez);
constexpr int kPredelay = info::parameterIndex(&ParameterValues::predelay);
static_assert(kDerez >= 0 && kPredelay >= 0, "the wet signal's arrival reads Derez and Predlay");

}  // namespace

double wetArrivalSeconds(host::Effect& plugin, int sampleRate) {
  const host::EffectInfo& about = plugin.info();
  // Solvane in any of its builds: its name, vendor and parameters.
  if (about.name == info::kEffectName && about.vendor == info::kVendor &&
      about.parameters.size() == std::size_t(info::kNumParams)) {
    const auto derez = static_cast<float>(plugin.parameter(kDerez));
    const auto predelay = static_cast<float>(plugin.parameter(kPredelay));
    return wetArrivalFrames(derez, predelay, float(sampleRate)) / sampleRate;
  }
  // With no reported tail this gives 0, so the automatic tail can then end after the half second
  // of quiet alone.
  return plugin.tailSeconds().value_or(0.0);
}

}  // namespace solvane::cli
