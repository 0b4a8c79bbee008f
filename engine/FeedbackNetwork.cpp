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

}  // namespace

Stereo FeedbackNetwork::process(Stereo filtered, double regenGain) {
  const SixValues lastL = runStages(linesL, firstStageInput(feedbackL, regenGain, filtered.left));
  const SixValues lastR = runStages(linesR, firstStageInput(feedbackR, regenGain, filtered.right));
  feedbackL = stageMix(lastR);
  feedbackR = stageMix(lastL);
  smoothFeedback(feedbackL[0], feedbackSmoothL);
  smoothFeedback(feedbackR[0], feedbackSmoothR);
  return {outputSum(lastL), outputSum(lastR)};
}

}  // namespace solvane
