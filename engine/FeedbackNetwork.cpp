#include "engine/FeedbackNetwork.h"

namespace solvane {
namespace {

// Steps all six stages of one channel; returns the last stage's outputs.
template <typename Stages>
SixValues runStages(Stages& stages, const SixValues& firstInput) {
  SixValues out{};
  std::apply(
      [&](auto&... stage) {
        bool first = true;
        ((out = stage.step(first ? firstInput : stageMix(out)), first = false), ...);
      },
      stages);
  return out;
}

// Line j takes feedback value j + 1, the last line takes value 1.
SixValues firstStageInput(const SixValues& feedback, double regenGain, double filtered) {
  SixValues in{};
  for (std::size_t j = 0; j < 6; ++j) in[j] = (feedback[(j + 1) % 6] * regenGain) + filtered;
  return in;
}

// One-pole lowpass y = 0.75 x + 0.25 y_previous on the value that enters line 6.
void smooth(double& value, double& memory) {
  value = (((value + value) + value) + memory) * 0.25;
  memory = value;
}

double outputSum(const SixValues& o) {
  return (((((o[0] + o[1]) + o[2]) + o[3]) + o[4]) + o[5]) * 0.001953125;  // 2^-9
}

}  // namespace

SixValues stageMix(const SixValues& x) {
  SixValues result{};
  for (std::size_t j = 0; j < 6; ++j) {
    double others = 0.0;
    bool first = true;
    for (std::size_t k = 0; k < 6; ++k) {
      if (k == j) continue;
      others = first ? x[k] : others + x[k];
      first = false;
    }
    result[j] = (x[j] + x[j]) - others;
  }
  return result;
}

Stereo FeedbackNetwork::process(Stereo filtered, double regenGain) {
  const SixValues lastL = runStages(linesL, firstStageInput(feedbackL, regenGain, filtered.left));
  const SixValues lastR = runStages(linesR, firstStageInput(feedbackR, regenGain, filtered.right));
  feedbackL = stageMix(lastR);
  feedbackR = stageMix(lastL);
  smooth(feedbackL[0], feedbackSmoothL);
  smooth(feedbackR[0], feedbackSmoothR);
  return {outputSum(lastL), outputSum(lastR)};
}

}  // namespace solvane
