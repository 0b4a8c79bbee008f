/*
 * Runs the reverb one frame at a time. Guarded inputs accumulate in the decimation state, and when
 * a tick falls due its sums pass through the delay, reflection, filter and network stages to give
 * each channel a new curve point. Each frame then mixes the curve with its guarded dry input.
 */
#include "engine/ReferenceReverb.h"

#include "engine/InputGuard.h"
#include "engine/OutputCurve.h"

namespace solvane {

void ReferenceReverb::process(const float* const* inputs, float* const* outputs, std::int32_t frames,
                              const ParameterValues& p, float sampleRate) {
  run(inputs, outputs, frames, p, sampleRate);
}

void ReferenceReverb::process(const double* const* inputs, double* const* outputs, std::int32_t frames,
                              const ParameterValues& p, float sampleRate) {
  run(inputs, outputs, frames, p, sampleRate);
}

template <typename Sample>
void ReferenceReverb::run(const Sample* const* inputs, Sample* const* outputs, std::int32_t frames,
                          const ParameterValues& p, float sampleRate) {
  const BlockControls c = deriveBlockControls(p, sampleRate);
  // Comes before the early return, so even a block of no frames prepares the filter.
  sinc_.prepare(c.sincFreq);
  if (frames <= 0) return;

  const Sample* inL = inputs[0];
  const Sample* inR = inputs[1];
  Sample* outL = outputs[0];
  Sample* outR = outputs[1];
  for (std::int32_t i = 0; i < frames; ++i) {
    // Both guards must read the seeds before write() advances them.
    const double dryL = guardInput(static_cast<double>(inL[i]), output_.noiseSeedL);
    const double dryR = guardInput(static_cast<double>(inR[i]), output_.noiseSeedR);
    // The tick runs first, so curve() below sees the points it pushed.
    if (decimation_.addFrame(dryL, dryR, c.derezStep)) runTick(c);
    const double mixL = mixFrame(decimation_.curve(0), dryL, c.wet, c.dryGain);
    const double mixR = mixFrame(decimation_.curve(1), dryR, c.wet, c.dryGain);
    output_.write(mixL, mixR, outL[i], outR[i]);
  }
}

void ReferenceReverb::runTick(const BlockControls& c) {
  const Stereo delayed = predelay_.process({decimation_.tickSum[0], decimation_.tickSum[1]}, c.predelayLength);
  const Stereo er = early_.process(delayed);
  const Stereo filtered = sinc_.process(er);
  const Stereo net = network_.process(filtered, c.regenGain);
  // Takes the reflections unfiltered: network 0.5, early 0.2 and level 0.5 give 0.6.
  decimation_.pushCurvePoints(curvePoint(net.left, er.left, c.earlyLevel),
                              curvePoint(net.right, er.right, c.earlyLevel));
}

}  // namespace solvane
