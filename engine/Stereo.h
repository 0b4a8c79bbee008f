#pragma once

namespace solvane {

// One tick's or one frame's left and right value.
struct Stereo {
  double left = 0.0;
  double right = 0.0;
};

}  // namespace solvane
