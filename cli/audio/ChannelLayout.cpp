/*
 * Works out from channel counts alone how many instances of an effect run, whether the file is
 * mixed to mono first and how many channels are written.
 */
#include "cli/audio/ChannelLayout.h"

#include <algorithm>

#include "cli/Error.h"

namespace solvane::cli {

ChannelPlan planChannels(int effectInputs, int effectOutputs, int fileChannels, bool monoMixWanted,
                         const std::string& label) {
  if (effectInputs < 1)
    throw CliError(label, "the plug-in takes no audio input (an instrument?); only effects can process a file");
  if (effectOutputs < 1) throw CliError(label, "the plug-in has no audio outputs");
  ChannelPlan plan;
  const bool monoIntoStereo = effectInputs == 1 && fileChannels > 1;
  // Mixing is tested first, so a one-input effect with several outputs never runs per channel.
  if (monoIntoStereo && (monoMixWanted || effectOutputs > 1)) {
    plan.mixToMono = true;
    if (!monoMixWanted) plan.notes.push_back("the plug-in has one input: the file's channels are mixed into it");
  } else if (monoIntoStereo) {
    plan.instances = fileChannels;
  }
  // Each of several instances supplies one channel: a 1-in, 1-out effect on a stereo file gives 2
  // instances and 2 channels. A single instance with 6 outputs writes 2, and the note says
  // "outputs 3 to 6 are".
  const int used = plan.instances > 1 ? 1 : std::min(effectOutputs, 2);
  plan.outputChannels = plan.instances > 1 ? plan.instances : used;
  if (effectOutputs > used) {
    const std::string dropped = effectOutputs == used + 1 ? "output " + std::to_string(effectOutputs) + " is"
                                                          : "outputs " + std::to_string(used + 1) + " to " +
                                                                std::to_string(effectOutputs) + " are";
    plan.notes.push_back("the plug-in's " + dropped + " not written (the file gets the first " +
                         (used == 1 ? std::string("one") : std::to_string(used)) + ")");
  }
  return plan;
}

}  // namespace solvane::cli
