// The whole reverb: per block it derives the control values, per frame it guards
// and decimates the input, runs the four tick stages when a tick falls due, and
// mixes the curve through the tick results with the dry input.
// Starting state: everything silent, phase 1.0 (the first frame ticks), noise
// seeds drawn from std::rand(). Only the audio thread calls process(); about
// 1.1 MB of fixed-size state, so allocate it on the heap.
#pragma once

#include <cstdint>

#include "engine/BlockControls.h"
#include "engine/DecimationState.h"
#include "engine/EarlyReflectionNetwork.h"
#include "engine/FeedbackNetwork.h"
#include "engine/OutputStep.h"
#include "engine/PredelayLine.h"
#include "engine/SincLowpass.h"

namespace solvane {

// The six normalised parameter values, 0..1 in normal use.
struct ParameterValues {
  float regen = 0.5f, derez = 1.0f, filter = 0.5f, earlyRF = 0.5f, predelay = 0.0f, dryWet = 0.5f;
};

class Reverb {
 public:
  Reverb() = default;

  // Two input and two output channel pointers (0 left, 1 right). Each frame's
  // inputs are read before its outputs are written, so the buffers may be the same.
  void process(const float* const* inputs, float* const* outputs, std::int32_t frames,
               const ParameterValues& p, float sampleRate);
  void process(const double* const* inputs, double* const* outputs, std::int32_t frames,
               const ParameterValues& p, float sampleRate);

  std::uint32_t noiseSeedL() const { return output_.noiseSeedL; }
  std::uint32_t noiseSeedR() const { return output_.noiseSeedR; }

 private:
  template <typename Sample>
  void run(const Sample* const* inputs, Sample* const* outputs, std::int32_t frames,
           const ParameterValues& p, float sampleRate);
  void runTick(const BlockControls& c);

  DecimationState decimation_;
  PredelayLine predelay_;
  EarlyReflectionNetwork early_;
  SincLowpass sinc_;
  FeedbackNetwork network_;
  OutputStep output_;
};

}  // namespace solvane
