#include "engine/Reverb.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/FramePassesSse2.h"
#include "engine/SincLowpass.h"

namespace solvane {
namespace {

// Near-zero (or non-finite) input is replaced by the channel's seed noise, so
// the reverb never runs on denormals and never takes in a NaN or infinity.
inline double guardInput(double sample, std::uint32_t seed) {
  const double magnitude = std::fabs(sample);
  if (!(magnitude >= 1.18e-23 && magnitude <= std::numeric_limits<double>::max()))
    return static_cast<double>(seed) * 1.18e-17;
  return sample;
}

// ditherNoise with the exponent and the power of two taken from the bits: the
// float's exponent as frexp gives it (0 for zero and non-finite values), and
// 2^(e + 62), which is always a normal double for a float's e.
inline double ditherNoiseFromBits(double value, std::uint32_t seed) {
  const double stored = static_cast<float>(value);
  std::uint64_t bits;
  std::memcpy(&bits, &stored, sizeof bits);
  const int biased = static_cast<int>(bits >> 52) & 0x7ff;
  const int exponent = (biased == 0 || biased == 0x7ff) ? 0 : biased - 1022;
  const std::uint64_t powerBits = static_cast<std::uint64_t>(exponent + 62 + 1023) << 52;
  double power;
  std::memcpy(&power, &powerBits, sizeof power);
  return ((static_cast<double>(seed) - 2147483647.0) * 5.5e-36) * power;
}

inline void store(float& out, double value, std::uint32_t seed) {
  out = static_cast<float>(value + ditherNoiseFromBits(value, seed));
}
inline void store(double& out, double value, std::uint32_t) { out = value; }

}  // namespace

Reverb::Reverb() : lanes_(batch::widestLanes()) { kernel_ = batch::kernelForLanes(lanes_); }

bool Reverb::setVectorLanes(int lanes) {
  const batch::TickBatchKernel kernel = batch::kernelForLanes(lanes);
  if (!kernel) return false;
  kernel_ = kernel;
  lanes_ = lanes;
  return true;
}

void Reverb::process(const float* const* inputs, float* const* outputs, std::int32_t frames,
                     const ParameterValues& p, float sampleRate) {
  run(inputs, outputs, frames, p, sampleRate);
}

void Reverb::process(const double* const* inputs, double* const* outputs, std::int32_t frames,
                     const ParameterValues& p, float sampleRate) {
  run(inputs, outputs, frames, p, sampleRate);
}

const BlockControls& Reverb::controlsFor(const ParameterValues& p, float sampleRate) {
  if (!haveControls_ || std::memcmp(&p, &controlsParams_, sizeof p) != 0 ||
      std::memcmp(&sampleRate, &controlsRate_, sizeof sampleRate) != 0) {
    controls_ = deriveBlockControls(p, sampleRate);
    controlsParams_ = p;
    controlsRate_ = sampleRate;
    haveControls_ = true;
  }
  if (!(controls_.sincFreq == tapsFreq_)) {
    static_assert(batch::tapCount == SincLowpass::tapCount);
    buildSincTaps(controls_.sincFreq, batch_.taps.data());
    batch_.sqrtFreq = std::sqrt(controls_.sincFreq);
    tapsFreq_ = controls_.sincFreq;
  }
  return controls_;
}

template <typename Sample>
void Reverb::run(const Sample* const* inputs, Sample* const* outputs, std::int32_t frames,
                 const ParameterValues& p, float sampleRate) {
  const BlockControls& c = controlsFor(p, sampleRate);
  if (frames <= 0) return;
  const Sample* inL = inputs[0];
  const Sample* inR = inputs[1];
  Sample* outL = outputs[0];
  Sample* outR = outputs[1];
  for (std::int32_t done = 0; done < frames;) {
    int ticks = 0;
    const int count = decimate(inL + done, inR + done, frames - done, c.derezStep, ticks);
    if (ticks > 0) {
      predelay_.processBatch(tickSumL_.data(), tickSumR_.data(), batch_.inL.data(), batch_.inR.data(), ticks,
                             c.predelayLength);
      kernel_(batch_, ticks, c.regenGain, c.earlyLevel);
    }
    writeFrames(outL + done, outR + done, count, c);
    done += count;
  }
}

// Guards and decimates frames until the chunk is full or holds a whole batch
// of ticks; keeps the guarded inputs, the phases and the advanced seeds.
template <typename Sample>
int Reverb::decimate(const Sample* inL, const Sample* inR, int frames, double derezStep, int& ticks) {
  if (frames > chunkFrames) frames = chunkFrames;
#if defined(__SSE2__)
  if (vectorFrames_) {
    const frames::FrameScratch scratch{dry_.data(), ditherSeeds_.data(), phase_.data(), tickSumL_.data(),
                                       tickSumR_.data()};
    return frames::decimate(decimation_, output_.noiseSeedL, output_.noiseSeedR, inL, inR, frames, derezStep,
                            batch::maxBatchTicks, scratch, ticks);
  }
#endif
  DecimationState& d = decimation_;
  double phase = d.phase;
  double sumL = d.tickSum[0], sumR = d.tickSum[1];
  double lastL = d.lastInput[0], lastR = d.lastInput[1];
  std::uint32_t seedL = output_.noiseSeedL, seedR = output_.noiseSeedR;
  int n = 0;
  int f = 0;
  while (f < frames) {
    const double dryL = guardInput(static_cast<double>(inL[f]), seedL);
    const double dryR = guardInput(static_cast<double>(inR[f]), seedR);
    dry_[2 * f] = dryL;
    dry_[2 * f + 1] = dryR;
    seedL = advanceSeed(seedL);
    seedR = advanceSeed(seedR);
    ditherSeeds_[2 * f] = seedL;
    ditherSeeds_[2 * f + 1] = seedR;
    phase = phase + derezStep;
    sumL = (lastL + dryL) * derezStep + sumL;
    sumR = (lastR + dryR) * derezStep + sumR;
    lastL = dryL;
    lastR = dryR;
    const bool tick = phase > 1.0;
    if (tick) {
      phase = 0.0;
      tickSumL_[n] = sumL;
      tickSumR_[n] = sumR;
      sumL = sumR = 0.0;
      ++n;
    }
    phase_[f++] = phase;
    if (tick && n == batch::maxBatchTicks) break;
  }
  d.phase = phase;
  d.tickSum[0] = sumL;
  d.tickSum[1] = sumR;
  d.lastInput[0] = lastL;
  d.lastInput[1] = lastR;
  output_.noiseSeedL = seedL;
  output_.noiseSeedR = seedR;
  ticks = n;
  return f;
}

// The curve through the tick results at each frame's phase, the mix and the
// output step.
template <typename Sample>
void Reverb::writeFrames(Sample* outL, Sample* outR, int frames, const BlockControls& c) {
#if defined(__SSE2__)
  if (vectorFrames_) {
    const frames::FrameScratch scratch{dry_.data(), ditherSeeds_.data(), phase_.data(), nullptr, nullptr};
    frames::writeFrames(decimation_, batch_.pointL.data(), batch_.pointR.data(), c.wet, c.dryGain, outL, outR,
                        frames, scratch);
    return;
  }
#endif
  DecimationState& d = decimation_;
  double aL = d.curveA[0], bL = d.curveB[0], cL = d.curveC[0];
  double aR = d.curveA[1], bR = d.curveB[1], cR = d.curveC[1];
  const double wet = c.wet, dryGain = c.dryGain;
  int k = 0;
  for (int f = 0; f < frames; ++f) {
    const double p = phase_[f];
    if (p == 0.0) {  // this frame ticked
      cL = bL, bL = aL, aL = batch_.pointL[k];
      cR = bR, bR = aR, aR = batch_.pointR[k];
      ++k;
    }
    const double q = 1.0 - p;
    const double curveL = (cL * q + bL * p) * q + bL + (bL * q + aL * p) * p;
    const double curveR = (cR * q + bR * p) * q + bR + (bR * q + aR * p) * p;
    const double mixL = curveL * 0.125 * wet + dry_[2 * f] * dryGain;
    const double mixR = curveR * 0.125 * wet + dry_[2 * f + 1] * dryGain;
    store(outL[f], mixL, ditherSeeds_[2 * f]);
    store(outR[f], mixR, ditherSeeds_[2 * f + 1]);
  }
  d.curveA[0] = aL, d.curveB[0] = bL, d.curveC[0] = cL;
  d.curveA[1] = aR, d.curveB[1] = bR, d.curveC[1] = cR;
}

}  // namespace solvane
