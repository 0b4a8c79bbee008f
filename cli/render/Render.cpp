#include "cli/render/Render.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "cli/Error.h"

namespace solvane::cli {
namespace {

using Clock = std::chrono::steady_clock;

// Frames read, converted and written at a time (rounded up to whole blocks).
constexpr std::size_t kIoFrames = 1 << 16;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The effect's input c for instance k: which source channel feeds it
// (kMix: their average, kSilent: none).
constexpr int kMix = -1, kSilent = -2;
int feedFor(const ChannelPlan& plan, int k, int c, int sourceChannels) {
  if (plan.mixToMono) return sourceChannels == 1 ? 0 : kMix;
  if (plan.instances > 1) return k;
  const int from = sourceChannels == 1 ? 0 : c;
  return from < sourceChannels ? from : kSilent;
}

// Fills the effect's inputs for instance k with the n frames of the
// interleaved chunk at src, routed as the plan says.
template <typename Sample>
void feedInputs(const ChannelPlan& plan, int k, const Sample* src, int inChannels, std::span<Sample* const> inputs,
                std::size_t n) {
  for (int c = 0; c < int(inputs.size()); ++c) {
    const int from = feedFor(plan, k, c, inChannels);
    if (from == kSilent) {
      std::fill_n(inputs[c], n, Sample(0));
    } else if (from == kMix) {
      for (std::size_t i = 0; i < n; ++i) {
        double sum = 0;
        for (int s = 0; s < inChannels; ++s) sum += double(src[i * inChannels + s]);
        inputs[c][i] = Sample(sum / inChannels);
      }
    } else {
      for (std::size_t i = 0; i < n; ++i) inputs[c][i] = src[i * inChannels + from];
    }
  }
}

// Runs interleaved chunks through the instances block by block, by way of
// their planar buffers, and counts the time spent inside the effect.
template <typename Sample>
class BlockProcessor {
 public:
  BlockProcessor(std::span<host::Effect* const> instances, const ChannelPlan& plan, int inChannels, int outChannels,
                 std::size_t block)
      : instances_(instances), plan_(plan), inChannels_(inChannels), outChannels_(outChannels), block_(block) {
    const host::EffectInfo& info = instances.front()->info();
    const int pluginIns = info.inputs(), pluginOuts = info.outputs();
    planarIn_.resize(std::size_t(pluginIns) * block);
    planarOut_.resize(std::size_t(pluginOuts) * block);
    inputs_.resize(pluginIns);
    outputs_.resize(pluginOuts);
    for (int c = 0; c < pluginIns; ++c) inputs_[c] = planarIn_.data() + c * block;
    for (int c = 0; c < pluginOuts; ++c) outputs_[c] = planarOut_.data() + c * block;
  }

  void process(const Sample* in, Sample* out, std::size_t frames) {
    for (std::size_t offset = 0; offset < frames; offset += block_) {
      const std::size_t n = std::min(block_, frames - offset);
      for (std::size_t k = 0; k < instances_.size(); ++k) {
        feedInputs<Sample>(plan_, int(k), in + offset * inChannels_, inChannels_, inputs_, n);
        const auto before = Clock::now();
        instances_[k]->process(inputs_.data(), outputs_.data(), static_cast<int>(n));
        inPlugin_ += Clock::now() - before;
        // One instance per channel writes its first output there; a single
        // instance writes its first outputs in order.
        const int first = instances_.size() > 1 ? int(k) : 0;
        const int count = instances_.size() > 1 ? 1 : outChannels_;
        for (int c = 0; c < count; ++c) {
          Sample* dst = out + offset * outChannels_ + first + c;
          for (std::size_t i = 0; i < n; ++i) dst[i * outChannels_] = outputs_[c][i];
        }
      }
    }
  }

  double pluginSeconds() const { return std::chrono::duration<double>(inPlugin_).count(); }

 private:
  std::span<host::Effect* const> instances_;
  const ChannelPlan& plan_;
  int inChannels_, outChannels_;
  std::size_t block_;
  std::vector<Sample> planarIn_, planarOut_;
  std::vector<Sample*> inputs_, outputs_;
  Clock::duration inPlugin_{};
};

// Follows the output's level frame by frame: where the automatic tail ends,
// and where the output was last loud.
class TailWatch {
 public:
  TailWatch(const RenderOptions& options, double rate)
      : options_(options),
        autoTail_(!options.tailSeconds),
        hold_(std::llround(kQuietHold * rate)),
        // The quiet that ends the tail counts only once the wet signal can have arrived.
        shortestTail_(std::llround((options.arrivalSeconds + kQuietHold) * rate)),
        window_(std::max<std::int64_t>(1, std::llround(kQuietHold / 2 * rate))) {}

  // How many of a chunk's `frames` output frames to keep: all, or those
  // before the automatic tail ends. The first `got` follow the input;
  // `tailFrames` of the tail and `written` frames in all came before.
  //
  // The tail ends on the first frame after the input that follows half a
  // second of quiet output; deciding per frame keeps the length
  // independent of block and chunk sizes.
  template <typename Sample>
  std::size_t keep(const Sample* out, int outChannels, std::size_t frames, std::size_t got, std::int64_t tailFrames,
                   std::int64_t written) {
    for (std::size_t i = 0; i < frames; ++i) {
      const bool pastArrival = tailFrames + std::int64_t(i - got) >= shortestTail_;
      if (autoTail_ && i >= got && (quietRun_ >= hold_ || floorReached_) && pastArrival) return i;
      double level = 0;
      for (int c = 0; c < outChannels; ++c) level = std::max(level, std::abs(double(out[i * outChannels + c])));
      peak_ = std::max(peak_, level);
      if (options_.quietBelowPeak && pastArrival) followFloor(level, written + std::int64_t(i));
      const bool loud =
          level > 0 && level >= (options_.quietBelowPeak ? peak_ * *options_.quietBelowPeak : kQuietLevel);
      if (loud) {
        quietRun_ = 0;
        lastLoud_ = written + std::int64_t(i);
      } else {
        ++quietRun_;
      }
    }
    return frames;
  }

  // Frames after the input's `inputFrames` until the output was last loud
  // (or until its decay met its floor); empty unless the output ended quiet.
  std::optional<std::int64_t> decayFrames(std::int64_t inputFrames) const {
    if (floorReached_) return std::max<std::int64_t>(0, floorFrom_ - inputFrames);
    if (quietRun_ < hold_) return std::nullopt;
    return std::max<std::int64_t>(0, lastLoud_ + 1 - inputFrames);
  }

 private:
  // The energy in windows of a quarter second; the floor is reached when the
  // last two windows hold at least 0.89 (-0.5 dB) of the energy of the two a
  // second before them, 60 dB or more below the peak. `frame` counts from
  // the start of the output.
  void followFloor(double level, std::int64_t frame) {
    windowEnergy_ += level * level;
    if (++windowFill_ < window_) return;
    energies_.push_back(windowEnergy_ / double(windowFill_));
    windowEnergy_ = 0;
    windowFill_ = 0;
    constexpr std::size_t kSpan = 6;  // windows: the newest two against two a second before
    if (energies_.size() > kSpan) energies_.erase(energies_.begin());
    if (energies_.size() < kSpan) return;
    const double recent = energies_[kSpan - 1] + energies_[kSpan - 2], earlier = energies_[0] + energies_[1];
    const double belowPeak = 1e-6 * peak_ * peak_ * 2;  // -60 dB, for two windows
    if (recent <= belowPeak && recent >= 0.89 * earlier) {
      floorReached_ = true;
      floorFrom_ = frame + 1 - std::int64_t(kSpan) * window_;
    }
  }

  const RenderOptions& options_;
  bool autoTail_;
  std::int64_t hold_, shortestTail_;
  std::int64_t quietRun_ = 0, lastLoud_ = -1;
  double peak_ = 0;
  std::int64_t window_;
  std::int64_t windowFill_ = 0, floorFrom_ = 0;
  double windowEnergy_ = 0;
  std::vector<double> energies_;
  bool floorReached_ = false;
};

template <typename Sample>
RenderStats run(std::span<host::Effect* const> instances, const ChannelPlan& plan, AudioSource& source, AudioSink& sink,
                const RenderOptions& options, const std::string& target,
                const std::function<void(std::int64_t)>& progress) {
  const auto start = Clock::now();
  const int inChannels = source.channels(), outChannels = sink.channels();
  const std::size_t block = static_cast<std::size_t>(options.blockSize);
  const std::size_t chunk = (kIoFrames + block - 1) / block * block;
  const double rate = source.sampleRate();
  const bool autoTail = !options.tailSeconds;
  const std::int64_t tailLimit = std::llround(longestTailSeconds(options) * rate);

  std::vector<Sample> in(chunk * inChannels), out(chunk * outChannels);
  BlockProcessor<Sample> processor(instances, plan, inChannels, outChannels, block);
  TailWatch watch(options, rate);

  RenderStats stats;
  stats.sampleRate = source.sampleRate();
  bool inputDone = false, stopped = false;
  std::int64_t written = 0;
  while (!stopped) {
    if (cancelRequested) throw CliError(target, interruptedText());
    const std::size_t got = inputDone ? 0 : source.read(in.data(), chunk);
    if (got < chunk) inputDone = true;
    std::size_t frames = got;
    if (inputDone) {
      const auto silence =
          static_cast<std::size_t>(std::min<std::int64_t>(std::int64_t(chunk - got), tailLimit - stats.tailFrames));
      std::fill(in.begin() + got * inChannels, in.begin() + (got + silence) * inChannels, Sample(0));
      frames += silence;
    }
    if (frames == 0) break;

    processor.process(in.data(), out.data(), frames);
    const std::size_t keep = watch.keep(out.data(), outChannels, frames, got, stats.tailFrames, written);
    if (keep < frames) stopped = true;
    sink.write(out.data(), keep);
    written += std::int64_t(keep);
    stats.inputFrames += std::int64_t(got);
    stats.tailFrames += std::int64_t(keep - got);
    if (progress) progress(written);
    if (inputDone && stats.tailFrames >= tailLimit) stopped = true;
  }
  stats.decayFrames = watch.decayFrames(stats.inputFrames);
  if (autoTail && !stats.decayFrames) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "the tail was cut at %.0f s before it fell quiet; give --tail SECONDS to render more of it",
                  autoTailCapSeconds(options));
    stats.notes.push_back({target, text});
  }
  stats.pluginSeconds = processor.pluginSeconds();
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

int outputChannels(const host::Effect& plugin) { return std::min(plugin.info().outputs(), 2); }

RenderStats render(std::span<host::Effect* const> instances, const ChannelPlan& plan, AudioSource& source,
                   AudioSink& sink, const RenderOptions& options, const std::string& target,
                   const std::function<void(std::int64_t)>& progress) {
  return options.doublePrecision ? run<double>(instances, plan, source, sink, options, target, progress)
                                 : run<float>(instances, plan, source, sink, options, target, progress);
}

RenderStats render(host::Effect& plugin, AudioSource& source, AudioSink& sink, const RenderOptions& options,
                   const std::string& target, const std::function<void(std::int64_t)>& progress) {
  host::Effect* const one[] = {&plugin};
  ChannelPlan plan;
  plan.outputChannels = sink.channels();
  return render(one, plan, source, sink, options, target, progress);
}

}  // namespace solvane::cli
