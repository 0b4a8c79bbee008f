// Decay curves drawn with PLplot into a PNG or SVG file (chosen by the
// file's extension).
#pragma once

#include <string>
#include <vector>

#include "cli/TempFile.h"

namespace solvane::cli {

struct DecayCurve {
  std::string name;
  const std::vector<double>* levelsDb;  // one value per sample
};

// Throws CliError naming `path` unless it ends in .png or .svg.
void requirePlotFileType(const std::string& path);

// Draws into `file`'s temporary; the caller commits it.
void plotDecayCurves(TempFile& file, const std::vector<DecayCurve>& curves, int sampleRate, const std::string& title);

}  // namespace solvane::cli
