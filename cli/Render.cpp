/*
 * Streams audio from a source through one or more plug-in instances into a sink, then feeds
 * silence so that the tail can ring out. Both render() overloads lead to run(), which works in
 * chunks of whole blocks: read interleaved frames, spread them over the planar plug-in inputs as
 * feedFor() says, process, interleave the outputs, measure their level and write. The count of
 * quiet frames carries over from chunk to chunk and decides where an automatic tail ends, while
 * longestTailSeconds() bounds the tail whether it is automatic or given.
 */
#include "cli/Render.h"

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

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The effect's input c for instance k: which source channel feeds it
// (kMix: their average, kSilent: none).
constexpr int kMix = -1, kSilent = -2;
// With several instances, instance k hears only source channel k, on each of its inputs. A single
// instance takes channels in order: a mono source feeds every input, while a stereo source into
// four inputs leaves inputs 2 and 3 silent.
int feedFor(const ChannelPlan& plan, int k, int c, int sourceChannels) {
  if (plan.mixToMono) return sourceChannels == 1 ? 0 : kMix;
  if (plan.instances > 1) return k;
  const int from = sourceChannels == 1 ? 0 : c;
  return from < sourceChannels ? from : kSilent;
}

// Sample selects the process() overload, so buffers and plug-in calls share one precision.
// `instances` must not be empty, and the first one's channel counts size the buffers for all of
// them.
template <typename Sample>
RenderStats run(std::span<const vst::HostedPlugin* const> instances, const ChannelPlan& plan,
                AudioSource& source, AudioSink& sink, const RenderOptions& options, const std::string& target,
                const std::function<void(std::int64_t)>& progress) {
  const auto start = Clock::now();
  const vst::AEffect& effect = *instances.front()->effect();
  const int inChannels = source.channels(), outChannels = sink.channels();
  const int pluginIns = std::max(effect.numInputs, 0), pluginOuts = std::max(effect.numOutputs, 0);
  const std::size_t block = static_cast<std::size_t>(options.blockSize);
  // Rounding up keeps short blocks out of the middle of a render: a block of 1000 gives chunks of
  // 66000 frames, not 65536.
  const std::size_t chunk = (kIoFrames + block - 1) / block * block;
  const double rate = source.sampleRate();
  const bool autoTail = !options.tailSeconds;
  const std::int64_t tailLimit = std::llround(longestTailSeconds(options) * rate);
  const std::int64_t hold = std::llround(kQuietHold * rate);
  // The quiet that ends the tail counts only once the wet signal can have arrived.
  const std::int64_t shortestTail = std::llround((options.arrivalSeconds + kQuietHold) * rate);

  std::vector<Sample> in(chunk * inChannels), out(chunk * outChannels);
  // Plug-ins take one array per channel, so each channel gets `block` consecutive samples here,
  // and the pointer tables below stay valid because these vectors are never resized.
  std::vector<Sample> planarIn(std::size_t(pluginIns) * block), planarOut(std::size_t(pluginOuts) * block);
  std::vector<Sample*> inputs(pluginIns), outputs(pluginOuts);
  for (int c = 0; c < pluginIns; ++c) inputs[c] = planarIn.data() + c * block;
  for (int c = 0; c < pluginOuts; ++c) outputs[c] = planarOut.data() + c * block;

  RenderStats stats;
  stats.sampleRate = source.sampleRate();
  bool inputDone = false, stopped = false;
  std::int64_t quietRun = 0, lastLoud = -1, written = 0;
  double peak = 0;
  Clock::duration inPlugin{};
  while (!stopped) {
    // Cancellation is noticed once per chunk, before anything more is read or written.
    if (cancelRequested) throw CliError(target, interruptedText());
    const std::size_t got = inputDone ? 0 : source.read(in.data(), chunk);
    // A short read marks the end of the input, and the source is not read again after it.
    if (got < chunk) inputDone = true;
    std::size_t frames = got;
    if (inputDone) {
      // Silence starts in the same chunk in which the input runs out, so the plug-in sees no gap:
      // with a chunk of 65536 and 10000 frames read, up to 55536 silent frames follow. The tail
      // limit can cut this shorter.
      const auto silence = static_cast<std::size_t>(
          std::min<std::int64_t>(std::int64_t(chunk - got), tailLimit - stats.tailFrames));
      std::fill(in.begin() + got * inChannels, in.begin() + (got + silence) * inChannels, Sample(0));
      frames += silence;
    }
    // Reached when there is nothing left to feed, for instance with a tail of zero and an input
    // that ended exactly on a chunk boundary.
    if (frames == 0) break;

    for (std::size_t offset = 0; offset < frames; offset += block) {
      const std::size_t n = std::min(block, frames - offset);
      for (std::size_t k = 0; k < instances.size(); ++k) {
        for (int c = 0; c < pluginIns; ++c) {
          const int from = feedFor(plan, int(k), c, inChannels);
          const Sample* src = in.data() + offset * inChannels;
          if (from == kSilent) {
            std::fill_n(inputs[c], n, Sample(0));
          } else if (from == kMix) {
            // Summing in double and dividing by the channel count keeps the mix within the range
            // of its sources.
            for (std::size_t i = 0; i < n; ++i) {
              double sum = 0;
              for (int s = 0; s < inChannels; ++s) sum += double(src[i * inChannels + s]);
              inputs[c][i] = Sample(sum / inChannels);
            }
          } else {
            for (std::size_t i = 0; i < n; ++i) inputs[c][i] = src[i * inChannels + from];
          }
        }
        // Only the process() call is timed, so pluginSeconds leaves out file access, conversion
        // and metering.
        const auto before = Clock::now();
        instances[k]->process(inputs.data(), outputs.data(), static_cast<vst::VstInt32>(n));
        inPlugin += Clock::now() - before;
        // One instance per channel writes its first output there; a single
        // instance writes its first outputs in order.
        const int first = instances.size() > 1 ? int(k) : 0;
        // A single instance needs at least as many outputs as the sink has channels, and with
        // several instances their number must not exceed the sink's channels, or the copy below
        // would leave the buffers.
        const int count = instances.size() > 1 ? 1 : outChannels;
        for (int c = 0; c < count; ++c) {
          Sample* dst = out.data() + offset * outChannels + first + c;
          for (std::size_t i = 0; i < n; ++i) dst[i * outChannels] = outputs[c][i];
        }
      }
    }

    // The tail ends on the first frame after the input that follows half a
    // second of quiet output; deciding per frame keeps the length
    // independent of block and chunk sizes.
    std::size_t keep = frames;
    for (std::size_t i = 0; i < frames; ++i) {
      // The test comes before the frame is measured, so the frame at which it succeeds is not
      // kept. Quiet counted during the input's last frames carries into the tail, but shortestTail
      // still has to pass: at 48000 Hz, an arrival of 0.25 s and a half-second hold require 36000
      // tail frames. Checking i >= got first also keeps the unsigned subtraction from wrapping.
      if (autoTail && i >= got && quietRun >= hold && stats.tailFrames + std::int64_t(i - got) >= shortestTail) {
        keep = i;
        stopped = true;
        break;
      }
      // A frame is as loud as its loudest channel, so one channel still ringing keeps the tail
      // going.
      double level = 0;
      for (int c = 0; c < outChannels; ++c) level = std::max(level, std::abs(double(out[i * outChannels + c])));
      peak = std::max(peak, level);
      // The relative threshold follows the peak reached so far, not that of the whole render. The
      // level > 0 test matters while the peak is still zero, since digital silence would otherwise
      // meet a threshold of zero and count as loud.
      const bool loud = level > 0 && level >= (options.quietBelowPeak ? peak * *options.quietBelowPeak : kQuietLevel);
      if (loud) {
        quietRun = 0;
        // `written` still excludes this chunk, so the sum is the frame's index in the whole
        // output.
        lastLoud = written + std::int64_t(i);
      } else {
        ++quietRun;
      }
    }
    sink.write(out.data(), keep);
    written += std::int64_t(keep);
    stats.inputFrames += std::int64_t(got);
    // The tail can only stop at or after `got`, so keep - got never goes below zero.
    stats.tailFrames += std::int64_t(keep - got);
    if (progress) progress(written);
    if (inputDone && stats.tailFrames >= tailLimit) stopped = true;
  }
  // The decay is recorded only if the output ends in a full hold of quiet. With 48000 input frames
  // and the last loud frame at index 95999, it is 48000 frames; output that went quiet before the
  // input ended gives 0.
  if (quietRun >= hold) stats.decayFrames = std::max<std::int64_t>(0, lastLoud + 1 - stats.inputFrames);
  if (autoTail && !stats.decayFrames) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "the tail was cut at %.0f s before it fell quiet; give --tail SECONDS to render more of it",
                  autoTailCapSeconds(options));
    stats.notes.push_back({target, text});
  }
  stats.pluginSeconds = std::chrono::duration<double>(inPlugin).count();
  stats.wallSeconds = secondsSince(start);
  return stats;
}

}  // namespace

double autoTailCapSeconds(const RenderOptions& options) {
  // The cap grows with a late arrival so that it stays at least one hold beyond the shortest tail
  // run() accepts. Otherwise a long predelay could reach the cap before the quiet test was allowed
  // to succeed.
  return std::max(kAutoTailCap, options.arrivalSeconds + 2 * kQuietHold);
}

double longestTailSeconds(const RenderOptions& options) {
  // A given tail wins even when it is zero, which renders no tail at all.
  return options.tailSeconds ? *options.tailSeconds : autoTailCapSeconds(options);
}

// Plug-ins with more than two outputs are rendered from their first two.
int outputChannels(const vst::HostedPlugin& plugin) { return std::min(plugin.effect()->numOutputs, 2); }

RenderStats render(std::span<const vst::HostedPlugin* const> instances, const ChannelPlan& plan,
                   AudioSource& source, AudioSink& sink, const RenderOptions& options, const std::string& target,
                   const std::function<void(std::int64_t)>& progress) {
  return options.doublePrecision ? run<double>(instances, plan, source, sink, options, target, progress)
                                 : run<float>(instances, plan, source, sink, options, target, progress);
}

RenderStats render(const vst::HostedPlugin& plugin, AudioSource& source, AudioSink& sink,
                   const RenderOptions& options, const std::string& target,
                   const std::function<void(std::int64_t)>& progress) {
  const vst::HostedPlugin* const one[] = {&plugin};
  ChannelPlan plan;
  plan.outputChannels = sink.channels();
  return render(one, plan, source, sink, options, target, progress);
}

}  // namespace solvane::cli
