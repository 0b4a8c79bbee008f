// The reverb written out frame by frame and tick by tick with the per-tick
// components: the plain statement of what Reverb computes, kept to check the
// block-wise Reverb against. Same interface, same starting state, same results.
#pragma once

#include <cstdint>

#include "engine/BlockControls.h"
#include "engine/DecimationState.h"
#include "engine/EarlyReflectionNetwork.h"
#include "engine/FeedbackNetwork.h"
#include "engine/OutputStep.h"
#include "engine/ParameterValues.h"
#include "engine/PredelayLine.h"
#include "engine/SincLowpass.h"

namespace solvane {

class ReferenceReverb {
 public:
  explicit ReferenceReverb(NoiseSeeds seeds) : output_(seeds) {}

  // Two input and two output channel pointers (0 left, 1 right). Each frame's
  // inputs are read before its outputs are written, so the buffers may be the same.
  void process(const float* const* inputs, float* const* outputs, std::int32_t frames, const ParameterValues& p,
               float sampleRate);
  void process(const double* const* inputs, double* const* outputs, std::int32_t frames, const ParameterValues& p,
               float sampleRate);

  std::uint32_t noiseSeedL() const { return output_.noiseSeedL; }
  std::uint32_t noiseSeedR() const { return output_.noiseSeedR; }

 private:
  template <typename Sample>
  void run(const Sample* const* inputs, Sample* const* outputs, std::int32_t frames, const ParameterValues& p,
           float sampleRate);
  void runTick(const BlockControls& c);

  DecimationState decimation_;
  PredelayLine predelay_;
  EarlyReflectionNetwork early_;
  SincLowpass sinc_;
  FeedbackNetwork network_;
  OutputStep output_;
};

}  // namespace solvane
