/*
 * Advances both channels by one tick, then leaves their mixed, crossed outputs as feedback for the
 * next call.
 */
#include "engine/FeedbackNetwork.h"

namespace solvane {
namespace {

// Steps all six stages of one channel; returns the last stage's outputs.
template <typename Stages>
SixValues runStages(Stages& stages, const SixValues& firstInput) {
  // Holds the previous stage's result until the fold, which runs in tuple order, overwrites it.
  SixValues out{};
  std::apply(
      [&](auto&... stage) {
        bool first = true;
        ((out = stage.step(first ? firstInput : stageMix(out)), first = false), ...);
      },
      stages);
  return out;
}

}  // namespace

Stereo FeedbackNetwork::process(Stereo filtered, double regenGain) {
  const SixValues lastL = runStages(linesL, firstStageInput(feedbackL, regenGain, filtered.left));
  const SixValues lastR = runStages(linesR, firstStageInput(feedbackR, regenGain, filtered.right));
  // Both channels must have run first, since each reads the previous tick's feedback.
  feedbackL = stageMix(lastR);
  feedbackR = stageMix(lastL);
  smoothFeedback(feedbackL[0], feedbackSmoothL);
  smoothFeedback(feedbackR[0], feedbackSmoothR);
  return {outputSum(lastL), outputSum(lastR)};
}

}  // namespace solvane
