// The renderer's core: feeds a source through an effect block by block, as a
// host's audio thread would, then feeds silence until the reverb tail is over,
// and hands the output to a sink in large blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/audio/AudioStream.h"
#include "cli/audio/ChannelLayout.h"
#include "host/Effect.h"
#include "host/Render.h"

namespace solvane::cli {

// The tail's rule is the hosting library's (host/Render.h): -90 dBFS, held
// for half a second, at most 30 s unless the wet signal arrives later.
using host::kAutoTailCap;
using host::kQuietHold;
using host::kQuietLevel;
inline constexpr double kMaxTailSeconds = 86400.0;  // a day: --tail's bound

struct RenderOptions {
  bool doublePrecision = false;
  int blockSize = 512;
  std::optional<double> tailSeconds;  // empty: until the output stays quiet
  // The automatic tail never ends before this (the latest moment at which
  // the wet signal can first arrive), and its cap moves past it.
  double arrivalSeconds = 0;
  // Where the automatic tail counts as quiet: -90 dBFS, or where given this
  // fraction of the output's peak so far (for measuring a decay). With a
  // fraction, the tail also ends where the decay has met a floor of its own
  // (the processing's noise) at least 60 dB below the peak: the level then
  // falls less than 0.5 dB in a second and would never reach the fraction.
  std::optional<double> quietBelowPeak;
};

// The most an automatic tail can run: 30 s, or longer where the wet signal
// may arrive later than that.
double autoTailCapSeconds(const RenderOptions& options);
// The most the tail can run, automatic or not.
double longestTailSeconds(const RenderOptions& options);

// Something the user should know about a file that was written all the same.
struct Note {
  std::string file;
  std::string text;
};

struct RenderStats {
  std::int64_t inputFrames = 0;
  std::int64_t tailFrames = 0;
  // Frames after the input until the output was last above the quiet level;
  // empty when the tail was cut before it fell quiet for good.
  std::optional<std::int64_t> decayFrames;
  int sampleRate = 0;
  double wallSeconds = 0;
  double pluginSeconds = 0;  // time inside the effect's process calls
  // What the file got (after gain): its largest finite magnitude, the samples
  // clipped (an integer file) or beyond full scale (a float file), and the
  // samples that were not finite.
  double peak = 0;
  std::int64_t clippedSamples = 0;
  std::int64_t nonFiniteSamples = 0;
  std::vector<Note> notes;
};

// The number of channels the output gets: the effect's outputs, at most two.
int outputChannels(const host::Effect& plugin);

// The effect must be prepared. A mono source feeds every input,
// a stereo one the first two. `progress` gets the frames written so far.
// Errors name `target`.
RenderStats render(host::Effect& plugin, AudioSource& source, AudioSink& sink, const RenderOptions& options,
                   const std::string& target, const std::function<void(std::int64_t)>& progress = {});

// The same through the instances and routing of `plan` (one instance, or
// one per source channel, each prepared).
RenderStats render(std::span<host::Effect* const> instances, const ChannelPlan& plan, AudioSource& source,
                   AudioSink& sink, const RenderOptions& options, const std::string& target,
                   const std::function<void(std::int64_t)>& progress = {});

}  // namespace solvane::cli
