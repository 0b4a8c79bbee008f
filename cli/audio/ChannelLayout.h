// How a file's channels meet an effect's inputs and outputs, as hosts do it:
// a stereo effect takes a mono file on every input; a mono effect (one input,
// one output) runs one instance per channel of a stereo file, or one instance
// on the channels' average where asked; outputs past the first two are not
// written, and the user is told which.
#pragma once

#include <string>
#include <vector>

namespace solvane::cli {

struct ChannelPlan {
  int instances = 1;       // one per file channel for a mono effect on a stereo file
  bool mixToMono = false;  // the file's channels averaged into the effect's input
  int outputChannels = 2;  // channels written
  std::vector<std::string> notes;
};

// Throws CliError naming `label` for an effect without audio inputs (an
// instrument) or outputs.
ChannelPlan planChannels(int effectInputs, int effectOutputs, int fileChannels, bool monoMixWanted,
                         const std::string& label);

}  // namespace solvane::cli
