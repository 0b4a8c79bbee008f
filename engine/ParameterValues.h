// The six normalised parameter values the engine reads once per block, 0..1 in
// normal use (a host may send anything; BlockControls absorbs it).
#pragma once

namespace solvane {

struct ParameterValues {
  float regen = 0.5f, derez = 1.0f, filter = 0.5f, earlyRF = 0.5f, predelay = 0.0f, dryWet = 0.5f;
};

}  // namespace solvane
