// Diffuses each channel's predelayed tick into early echoes: three stages of
// three delay lines (250 to 1564 ticks), each stage feeding the next through a
// mix that flips the sign of a line's own path. No feedback, no channel
// crossing; steady-state gain 0.375. Starts silent. Called once per tick.
#pragma once

#include <array>

#include "engine/DelayLine.h"
#include "engine/Stereo.h"

namespace solvane {

struct EarlyReflectionNetwork {
  // Line lengths 1..9; the left channel's stages are its rows, the right
  // channel's stages are its columns, last column first.
  //   250  1174  305
  //  1267  1240 1387
  //  1461  1448 1564
  Stereo process(Stereo delayed);

  DelayStage<250, 1174, 305> stage1L;
  DelayStage<1267, 1240, 1387> stage2L;
  DelayStage<1461, 1448, 1564> stage3L;
  DelayStage<305, 1387, 1564> stage1R;
  DelayStage<1174, 1240, 1448> stage2R;
  DelayStage<250, 1267, 1461> stage3R;
};

}  // namespace solvane
