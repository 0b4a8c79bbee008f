/*
 * Synthesises a short stereo pattern and renders it through the effect, opened without a library
 * path, into an output file that defaults to float WAV. Each voice is summed into one interleaved
 * buffer, which is scaled to its final peak only when all are in. The noise starts from a fixed
 * state, so a given sample rate yields the same signal on each run. The file is committed before
 * the summary is printed.
 */
#include "cli/commands/Demo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>

#include "cli/audio/AudioFile.h"
#include "cli/audio/MemoryAudio.h"
#include "cli/commands/Commands.h"
#include "cli/commands/Progress.h"

namespace solvane::cli {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kBeat = 0.5;  // seconds, 120 beats per minute

// A xorshift generator. The state must not be zero, since it would then stay zero. Snare and
// hi-hat draw from one instance, so reordering the voices changes their noise.
class Noise {
 public:
  double next() {  // uniform in [-1, 1)
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return double(state_) / 2147483648.0 - 1.0;
  }

 private:
  std::uint32_t state_ = 0x2545F491u;
};

struct Mix {
  std::vector<double>& out;
  int rate;
  // Adds `voice(t)` for `length` seconds from `start`, panned (-1 left, 1 right).
  template <typename Voice>
  void add(double start, double length, double pan, Voice voice) {
    // Equal-power panning: the squares of the gains add up to 1. Pan 0 gives 0.707 on both sides,
    // pan 0.2 gives 0.632 left and 0.775 right.
    const double left = std::sqrt(0.5 * (1.0 - pan)), right = std::sqrt(0.5 * (1.0 + pan));
    const auto first = std::size_t(std::llround(start * rate));
    const auto count = std::size_t(std::llround(length * rate));
    // Calls the voice once per frame in rising time, which the kick and hi-hat need because they
    // carry state between calls. Frames past the end of the buffer are dropped.
    for (std::size_t i = 0; i < count && 2 * (first + i) + 1 < out.size(); ++i) {
      const double v = voice(double(i) / rate);
      out[2 * (first + i)] += left * v;
      out[2 * (first + i) + 1] += right * v;
    }
  }
};

}  // namespace

std::vector<double> demoSignal(int sampleRate) {
  std::vector<double> out(2 * std::size_t(std::llround(kDemoSeconds * sampleRate)), 0.0);
  Mix mix{out, sampleRate};
  Noise noise;
  for (int beat : {0, 2, 4, 6}) {  // kick: a sine falling from 120 to 45 Hz
    double phase = 0;
    mix.add(beat * kBeat, 0.4, 0.0, [&](double t) {
      // The phase is summed step by step because the frequency changes: 2 pi f t with a moving f
      // would not sound at f. After 0.04 s the frequency is about 72.6 Hz.
      phase += kTwoPi * (45.0 + 75.0 * std::exp(-t / 0.04)) / sampleRate;
      return std::sin(phase) * std::exp(-t / 0.18);
    });
  }
  for (int beat : {1, 3, 5}) {  // snare: a noise burst over a short 190 Hz tone
    mix.add(beat * kBeat, 0.25, 0.2, [&](double t) {
      return 0.5 * noise.next() * std::exp(-t / 0.06) + 0.4 * std::sin(kTwoPi * 190.0 * t) * std::exp(-t / 0.05);
    });
  }
  // Hits fall every 0.25 s, the last at 2.75 s.
  for (int half = 0; half < 12; ++half) {  // hi-hat: differenced noise, very short
    double previous = 0;
    mix.add(half * kBeat / 2, 0.06, -0.4, [&](double t) {
      // The difference of neighbouring samples weakens the low frequencies, leaving a bright hiss.
      const double n = noise.next(), v = n - previous;
      previous = n;
      return 0.15 * v * std::exp(-t / 0.015);
    });
  }
  mix.add(3.0, 0.5, 0.3, [](double t) {  // tone burst: A4 and its fifth under a Hann window
    // The window's period equals the length given to add(), so it closes at zero without a click;
    // change both together. The burst ends at 3.5 s, which leaves the silence at the end.
    const double window = 0.5 - 0.5 * std::cos(kTwoPi * t / 0.5);
    return window * (0.5 * std::sin(kTwoPi * 440.0 * t) + 0.3 * std::sin(kTwoPi * 660.0 * t));
  });
  double peak = 0;
  for (double v : out) peak = std::max(peak, std::abs(v));
  // One gain for both channels keeps the panning intact.
  for (double& v : out) v *= 0.7 / peak;
  return out;
}

void runDemo(const DemoCommand& command) {
  constexpr int kRate = 44100;
  const std::optional<std::string> builtIn;
  MemorySource source(demoSignal(kRate), 2, kRate);
  auto plugin = openPlugin(builtIn);
  RenderOptions options;  // the defaults: 32-bit, 512-frame blocks, tail until quiet
  preparePlugin(*plugin, kRate, options.blockSize, options.doublePrecision, pluginLabel(builtIn));
  const int channels = outputChannels(*plugin);
  const int format = chooseOutputFormat(command.output, SF_FORMAT_WAV | SF_FORMAT_FLOAT, std::nullopt, channels, kRate);
  OutputFile output(command.output, format, channels, kRate);
  Progress progress(command.quiet, kDemoSeconds);
  RenderStats stats;
  std::int64_t reported = 0;
  stats = render(*plugin, source, output, options, command.output, [&](std::int64_t written) {
    // `written` is a running total, so only the growth since the last report is passed on: totals
    // of 512 and then 1024 frames advance by 512 each.
    progress.advance(double(written - reported) / kRate);
    reported = written;
  });
  // Reached only if render() returned without throwing.
  output.commit();
  progress.finish();

  const double total = double(stats.inputFrames + stats.tailFrames) / kRate;
  std::printf(
      "wrote %s (%.1f s: %.1f s of drum hits and a tone burst through Solvane at its default settings, "
      "then the tail)\n",
      std::filesystem::absolute(command.output).lexically_normal().c_str(), total, kDemoSeconds);
  if (stats.decayFrames)
    std::printf("the reverb tail fell below -90 dBFS %.2f s after the input ended\n",
                double(*stats.decayFrames) / kRate);
  else std::printf("the reverb tail was still above -90 dBFS when it was cut at %.0f s\n", kAutoTailCap);
}

}  // namespace solvane::cli
