// The impulse-response picture, drawn with PLplot into a PNG or SVG file
// (chosen by the file's extension): each channel's energy decay curve with
// its T30 and EDT fit lines, the figures and settings as text, and the T30 per
// octave band.
#pragma once

#include <string>
#include <vector>

#include "analysis/ImpulseAnalysis.h"
#include "cli/audio/TempFile.h"

namespace solvane::cli {

using analysis::DecayAnalysis;

struct PlottedChannel {
  std::string name;
  const DecayAnalysis* analysis;
};

struct ImpulsePicture {
  std::string title;
  std::string settings;  // one line of "Name value" pairs
  int sampleRate = 0;
  std::vector<PlottedChannel> channels;
};

// Throws CliError naming `path` unless it ends in .png or .svg.
void requirePlotFileType(const std::string& path);

// Draws into `file`'s temporary; the caller commits it.
void plotImpulseResponse(TempFile& file, const ImpulsePicture& picture);

}  // namespace solvane::cli
