// --voicing-rate: the effect runs at the named rate inside a file of another
// rate, so its decay and predelay are those it has at that rate.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "Harness.h"
#include "analysis/ImpulseAnalysis.h"

namespace solvane::clitest {
namespace {

namespace fs = std::filesystem;

struct Response {
  double rt60 = 0, onset = 0;
  int rate = 0;
};

// Renders a unit impulse at `rate` through the fully wet effect and measures
// the left channel's response.
Response renderedResponse(const fs::path& dir, int rate, const std::string& options) {
  const std::string name = std::to_string(rate) + (options.empty() ? "" : "-voiced");
  Audio impulse{1, rate, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, std::vector<double>(std::size_t(rate / 10), 0.0)};
  impulse.samples[0] = 1.0;
  writeAudio(dir / (name + "-in.wav"), impulse);
  const Outcome run = solvane("render " + (dir / (name + "-in.wav")).string() + " " + (dir / (name + ".wav")).string() +
                              " --dry-wet 1 --precision 64 --format double " + options);
  EXPECT_EQ(run.status, 0) << run.err;
  const Audio out = readAudio(dir / (name + ".wav"));
  std::vector<double> left(out.frames());
  for (std::size_t i = 0; i < left.size(); ++i) left[i] = out.at(i, 0);
  const auto analysis = analysis::analyseImpulse(left, out.rate);
  EXPECT_TRUE(analysis.rt60) << name;
  return {analysis.rt60.value_or(0), analysis.onsetSeconds, out.rate};
}

TEST(VoicingRate, A96kHzFileDecaysAndDelaysAsThe44kHzRender) {
  const fs::path dir = scratchFolder("voicing");
  const Response reference = renderedResponse(dir, 44100, "");
  const Response voiced = renderedResponse(dir, 96000, "--voicing-rate 44100");
  const Response plain = renderedResponse(dir, 96000, "");
  EXPECT_EQ(voiced.rate, 96000);
  EXPECT_NEAR(voiced.rt60, reference.rt60, reference.rt60 * 0.03);
  EXPECT_NEAR(voiced.onset, reference.onset, reference.onset * 0.03);
  // Without it the same settings decay much faster at the higher rate.
  EXPECT_LT(plain.rt60, reference.rt60 * 0.8);
  EXPECT_LT(plain.onset, reference.onset * 0.8);
  if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}

// Dry only, the two resamplings give the signal back: nothing lost or shifted
// at the renderer's block and chunk boundaries, 10 ms of silence added.
TEST(VoicingRate, DrySignalComesBackThroughBothResamplings) {
  const fs::path dir = scratchFolder("voicing-dry");
  for (const int rate : {96000, 22050}) {
    Audio in{2, rate, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, {}};
    const std::size_t frames = std::size_t(rate) * 3;
    for (std::size_t i = 0; i < frames; ++i)
      for (const double f : {1000.0, 3000.0}) in.samples.push_back(0.5 * std::sin(2 * M_PI * f * double(i) / rate));
    writeAudio(dir / "in.wav", in);
    const Outcome run = solvane("render " + (dir / "in.wav").string() + " " + (dir / "out.wav").string() +
                                " --dry-wet 0 --precision 64 --format double --tail 0 --voicing-rate 44100");
    ASSERT_EQ(run.status, 0) << run.err;
    const Audio out = readAudio(dir / "out.wav");
    EXPECT_NEAR(double(out.frames()), double(frames + std::size_t(rate / 100)), 2.0) << rate;
    double worst = 0;
    for (std::size_t i = rate / 100; i + rate / 100 < frames; ++i)
      for (int c = 0; c < 2; ++c) worst = std::max(worst, std::abs(out.at(i, c) - in.at(i, c)));
    EXPECT_LT(worst, 1e-4) << rate;
  }
  if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}

}  // namespace
}  // namespace solvane::clitest
