#include "cli/Render.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "cli/Error.h"

namespace solvane::cli {
namespace {

using Clock = std::chrono::steady_clock;

// Frames read, converted and written at a time (rounded up to whole blocks).
constexpr std::size_t kIoFrames = 1 << 16;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

template <typename Sample>
RenderStats run(const vst::HostedPlugin& plugin, AudioSource& source, AudioSink& sink,
                const RenderOptions& options, const std::string& target,
                const std::function<void(std::int64_t)>& progress) {
  const auto start = Clock::now();
  const vst::AEffect& effect = *plugin.effect();
  const int inChannels = source.channels(), outChannels = sink.channels();
  const int pluginIns = std::max(effect.numInputs, 0), pluginOuts = std::max(effect.numOutputs, 0);
  const std::size_t block = static_cast<std::size_t>(options.blockSize);
  const std::size_t chunk = (kIoFrames + block - 1) / block * block;
  const double rate = source.sampleRate();
  const bool autoTail = !options.tailSeconds;
  const std::int64_t tailLimit = std::llround(longestTailSeconds(options) * rate);
  const std::int64_t hold = std::llround(kQuietHold * rate);

  std::vector<Sample> in(chunk * inChannels), out(chunk * outChannels);
  std::vector<Sample> planarIn(std::size_t(pluginIns) * block), planarOut(std::size_t(pluginOuts) * block);
  std::vector<Sample*> inputs(pluginIns), outputs(pluginOuts);
  for (int c = 0; c < pluginIns; ++c) inputs[c] = planarIn.data() + c * block;
  for (int c = 0; c < pluginOuts; ++c) outputs[c] = planarOut.data() + c * block;

  RenderStats stats;
  stats.sampleRate = source.sampleRate();
  bool inputDone = false, stopped = false;
  std::int64_t quietRun = 0, lastLoud = -1, written = 0;
  Clock::duration inPlugin{};
  while (!stopped) {
    if (cancelRequested) throw CliError(target, interruptedText());
    const std::size_t got = inputDone ? 0 : source.read(in.data(), chunk);
    if (got < chunk) inputDone = true;
    std::size_t frames = got;
    if (inputDone) {
      const auto silence = static_cast<std::size_t>(
          std::min<std::int64_t>(std::int64_t(chunk - got), tailLimit - stats.tailFrames));
      std::fill(in.begin() + got * inChannels, in.begin() + (got + silence) * inChannels, Sample(0));
      frames += silence;
    }
    if (frames == 0) break;

    for (std::size_t offset = 0; offset < frames; offset += block) {
      const std::size_t n = std::min(block, frames - offset);
      for (int c = 0; c < pluginIns; ++c) {
        const int from = inChannels == 1 ? 0 : c;
        if (from >= inChannels) {
          std::fill_n(inputs[c], n, Sample(0));
          continue;
        }
        const Sample* src = in.data() + offset * inChannels + from;
        for (std::size_t i = 0; i < n; ++i) inputs[c][i] = src[i * inChannels];
      }
      const auto before = Clock::now();
      plugin.process(inputs.data(), outputs.data(), static_cast<vst::VstInt32>(n));
      inPlugin += Clock::now() - before;
      for (int c = 0; c < outChannels; ++c) {
        Sample* dst = out.data() + offset * outChannels + c;
        for (std::size_t i = 0; i < n; ++i) dst[i * outChannels] = outputs[c][i];
      }
    }

    // The tail ends on the first frame after the input that follows half a
    // second of quiet output; deciding per frame keeps the length
    // independent of block and chunk sizes.
    std::size_t keep = frames;
    for (std::size_t i = 0; i < frames; ++i) {
      if (autoTail && i >= got && quietRun >= hold) {
        keep = i;
        stopped = true;
        break;
      }
      bool loud = false;
      for (int c = 0; c < outChannels; ++c) loud |= std::abs(double(out[i * outChannels + c])) >= kQuietLevel;
      if (loud) {
        quietRun = 0;
        lastLoud = written + std::int64_t(i);
      } else {
        ++quietRun;
      }
    }
    sink.write(out.data(), keep);
    written += std::int64_t(keep);
    stats.inputFrames += std::int64_t(got);
    stats.tailFrames += std::int64_t(keep - got);
    if (progress) progress(written);
    if (inputDone && stats.tailFrames >= tailLimit) stopped = true;
  }
  if (quietRun >= hold) stats.decayFrames = std::max<std::int64_t>(0, lastLoud + 1 - stats.inputFrames);
  stats.pluginSeconds = std::chrono::duration<double>(inPlugin).count();
  stats.wallSeconds = secondsSince(start);
  return stats;
}

}  // namespace

double autoTailCapSeconds(const RenderOptions& options) {
  return std::max(kAutoTailCap, options.arrivalSeconds + 2 * kQuietHold);
}

double longestTailSeconds(const RenderOptions& options) {
  return options.tailSeconds ? *options.tailSeconds : autoTailCapSeconds(options);
}

int outputChannels(const vst::HostedPlugin& plugin) { return std::min(plugin.effect()->numOutputs, 2); }

RenderStats render(const vst::HostedPlugin& plugin, AudioSource& source, AudioSink& sink,
                   const RenderOptions& options, const std::string& target,
                   const std::function<void(std::int64_t)>& progress) {
  return options.doublePrecision ? run<double>(plugin, source, sink, options, target, progress)
                                 : run<float>(plugin, source, sink, options, target, progress);
}

}  // namespace solvane::cli
