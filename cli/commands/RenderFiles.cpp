// `solvane render`: one file to another, or many files into a folder in
// parallel, each through its own effect instance.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "cli/Error.h"
#include "cli/ExitCode.h"
#include "cli/analysis/Table.h"
#include "cli/audio/AudioFile.h"
#include "cli/audio/Resampling.h"
#include "cli/commands/Commands.h"
#include "cli/commands/Progress.h"
#include "cli/render/OutputStage.h"
#include "host/Render.h"

namespace solvane::cli {
namespace {

struct Job {
  std::string input;
  std::string output;
};

// Whether `a` and `b` name one file; "-" as an input is standard input's file
// (render - x.wav < x.wav).
bool sameFile(const std::string& input, const std::string& output) {
  if (isStandardStream(output)) return false;
  struct stat in {
  }, out{};
  // An output that does not exist yet cannot be one of the inputs.
  if (stat(output.c_str(), &out) != 0) return false;
  if (isStandardStream(input) ? fstat(STDIN_FILENO, &in) != 0 : stat(input.c_str(), &in) != 0) return false;
  // Device and inode together identify a file. stat follows symbolic links and hard links share an
  // inode, so different names for one file compare equal.
  return in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

// Refuses, before anything is rendered, an output that would overwrite one
// of the inputs: the same file under any name (a link, "./", another path,
// standard input), and a preset saved onto one of the outputs.
void requireNoInputOverwritten(const std::vector<Job>& jobs, const std::optional<std::string>& presetOutput) {
  namespace fs = std::filesystem;
  // The preset's path joins the list, so it is checked against the inputs as well. Each output is
  // compared with every input, not only its own, because one job's output could be another job's
  // source.
  std::vector<std::string> outputs;
  outputs.reserve(jobs.size() + 1);
  for (const auto& job : jobs) outputs.push_back(job.output);
  if (presetOutput) outputs.push_back(*presetOutput);
  for (const auto& output : outputs) {
    for (const auto& job : jobs) {
      if (sameFile(job.input, output))
        throw CliError(output, (isStandardStream(job.input) ? std::string("is the file on standard input")
                                                            : "is the input " + job.input) +
                                   "; choose another output, the input would be lost");
    }
  }
  if (!presetOutput) return;
  // The preset and the audio outputs may not exist yet, when only their normalised paths can be
  // compared; sameFile adds the case of existing files linked under two names.
  for (const auto& job : jobs) {
    std::error_code ec;
    if (!isStandardStream(job.output) &&
        (fs::absolute(job.output, ec).lexically_normal() == fs::absolute(*presetOutput, ec).lexically_normal() ||
         sameFile(job.output, *presetOutput)))
      throw CliError(*presetOutput, "is also the audio output; save the preset under another name");
  }
}

// Held at the same index as its job. A worker fills in `stats` on success or `error` on failure.
struct JobResult {
  std::optional<RenderStats> stats;
  std::optional<std::string> error;  // neither: never started (interrupted first)
};

// `jobs` and `results` run in parallel by index. The audio and plug-in totals cover finished files
// only.
void printRenderJson(const std::vector<Job>& jobs, const std::vector<JobResult>& results, double wallSeconds) {
  using json = nlohmann::ordered_json;
  json files = json::array();
  double audioSeconds = 0, pluginSeconds = 0;
  std::size_t failed = 0;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    json file = {{"input", jobs[i].input}, {"output", jobs[i].output}};
    if (const auto& stats = results[i].stats) {
      const double rate = stats->sampleRate;
      audioSeconds += double(stats->inputFrames + stats->tailFrames) / rate;
      pluginSeconds += stats->pluginSeconds;
      file["status"] = "done";
      file["sampleRate"] = stats->sampleRate;
      file["frames"] = stats->inputFrames + stats->tailFrames;
      file["seconds"] = double(stats->inputFrames + stats->tailFrames) / rate;
      file["tailSeconds"] = double(stats->tailFrames) / rate;
      // Null when the render reported no decay, which keeps it apart from a decay of zero seconds.
      file["decaySeconds"] = stats->decayFrames ? json(double(*stats->decayFrames) / rate) : json(nullptr);
      file["pluginSeconds"] = stats->pluginSeconds;
      // A peak of zero has no finite level in decibels and JSON cannot hold minus infinity, so
      // silence is written as null. A peak of 0.5 gives about -6.02.
      file["peakDbfs"] = stats->peak > 0 ? json(20.0 * std::log10(stats->peak)) : json(nullptr);
      file["clippedSamples"] = stats->clippedSamples;
      file["nonFiniteSamples"] = stats->nonFiniteSamples;
    } else {
      // Files that were never started count here too, so after an interruption "failed" is the
      // number of files without a result.
      ++failed;
      file["status"] = results[i].error ? "failed" : "not started";
      file["error"] = results[i].error ? json(*results[i].error) : json(nullptr);
    }
    files.push_back(file);
  }
  printJson({{"files", files},
             {"failed", failed},
             {"audioSeconds", audioSeconds},
             {"wallSeconds", wallSeconds},
             {"pluginSeconds", pluginSeconds},
             {"realtime", wallSeconds > 0 ? audioSeconds / wallSeconds : 0.0}});
}

std::vector<Job> planJobs(const RenderCommand& command) {
  namespace fs = std::filesystem;
  std::vector<Job> jobs;
  if (!command.outputDir) {
    if (command.files.size() != 2)
      throw UsageError("render takes IN OUT, or several inputs with -o DIR (solvane render --help)");
    jobs = {{command.files[0], command.files[1]}};
  } else {
    const std::string& folder = *command.outputDir;
    std::error_code ec;
    // The folder test comes first, so an existing folder whose name looks like an audio file is
    // still accepted; only a name that is not a folder is refused for its ending.
    if (!fs::is_directory(folder, ec) && isAudioFileName(folder))
      throw CliError(folder, "-o takes the folder to render into, not an audio file (for one file: render IN OUT)");
    std::set<std::string> outputs;
    for (const auto& input : command.files) {
      if (isStandardStream(input))
        throw CliError("standard input", "cannot be rendered into a folder; name its output: render - OUT");
      const std::string output = (fs::path(folder) / fs::path(input).filename()).string();
      // Only the file name is kept from each input, so a/x.wav and b/x.wav both map to x.wav in
      // the folder. The set catches the second one before anything is rendered.
      if (!outputs.insert(output).second) throw CliError(output, "two inputs would both be written here");
      jobs.push_back({input, output});
    }
  }
  requireNoInputOverwritten(jobs, command.savePresetPath);
  return jobs;
}

void makeFolder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // The folder's presence decides, not the result of create_directories, which also returns false
  // when the folder was there already.
  if (!std::filesystem::is_directory(folder))
    throw CliError(folder, "cannot create the folder" + (ec ? ": " + ec.message() : std::string()));
}

// Runs on a worker thread with its own input, effect instances and output; it shares only the
// constant command and settings and the Progress object. Any failure leaves as an exception before
// output.commit(), and the caller records it.
RenderStats renderOne(const Job& job, const RenderCommand& command, const ResolvedSettings& settings,
                      Progress& progress) {
  const std::string inName = streamName(job.input, true), outName = streamName(job.output, false);
  InputFile input(job.input);
  if (input.channels() < 1 || input.channels() > 2)
    throw CliError(inName, std::to_string(input.channels()) + " channels; only mono and stereo files can be rendered");
  // Zero frames are conclusive only for a seekable input. A pipe may not know its length, so an
  // empty one is found after rendering, through framesRead().
  if (input.info().frames == 0 && input.info().seekable)
    throw CliError(inName, input.promisedFrames() == 0
                               ? std::string("holds no audio")
                               : "holds no audio: its header promises " + std::to_string(input.promisedFrames()) +
                                     " frames, but the file ends after the header");
  const int rate = input.sampleRate();
  const int effectRate = command.voicingRate.value_or(rate);
  const std::string label = pluginLabel(command.plugin.pluginPath);
  std::vector<std::unique_ptr<host::Effect>> plugins;
  // The first instance is opened alone because its channel counts decide how many the plan needs;
  // the rest follow.
  plugins.push_back(openPlugin(command.plugin.pluginPath));
  const host::EffectInfo& about = plugins.front()->info();
  const ChannelPlan plan = planChannels(about.inputs(), about.outputs(), input.channels(), command.monoMix, label);
  while (int(plugins.size()) < plan.instances) plugins.push_back(openPlugin(command.plugin.pluginPath));
  // All instances get the same preparation and settings, which is why the first can answer for the
  // arrival time below.
  for (const auto& plugin : plugins) {
    preparePlugin(*plugin, effectRate, command.options.blockSize, command.options.doublePrecision, label);
    applySettings(settings, *plugin);
  }
  RenderOptions options = command.options;
  options.arrivalSeconds = host::wetArrivalSeconds(*plugins.front());
  const int channels = plan.outputChannels;
  const int format = chooseOutputFormat(job.output, input.info().format, command.sampleFormat, channels, rate);
  // The format may not take the input's rate. The file then gets another one and the bridge
  // converts to it, so the frame counts below are at fileRate.
  const int fileRate = fileRateFor(format, rate);
  // A pipe's header may announce any length, and a damaged file's header
  // more than it holds; the frames that can be read are counted on.
  const std::int64_t inputFrames = input.knownFrames().value_or(0);
  const double inputSeconds = double(inputFrames) / rate;
  const auto expectedFrames =
      std::llround((inputSeconds + options.tailSeconds.value_or(options.arrivalSeconds)) * fileRate);
  // The expected count uses the given tail, or just the arrival time without one; this count uses
  // the longest tail possible. A 10 s input with a 2 s tail at 48000 Hz is expected to give
  // 576,000 frames.
  const auto longestFrames = std::llround((inputSeconds + longestTailSeconds(options)) * fileRate);
  // Normalising needs spool space at 8 bytes a sample: 576,000 stereo frames take 9,216,000 bytes.
  const std::int64_t spoolBytes = command.shaping.normalizeDbfs ? expectedFrames * channels * 8 : 0;
  requireRoomFor(job.output, format, channels, fileRate, expectedFrames, longestFrames, spoolBytes);
  OutputFile output(job.output, format, channels, fileRate);
  OutputStage stage(output, command.shaping, options.doublePrecision ? 53 : 24);
  // An input of unknown length adds nothing here, nor does an automatic tail, so the audio done
  // can exceed what the bar expects.
  progress.addExpected(inputSeconds + options.tailSeconds.value_or(0.0));
  std::int64_t reported = 0;
  RenderStats stats;
  {
    // Plain pointers for the render call; `plugins` keeps ownership and outlives them.
    std::vector<host::Effect*> instances;
    instances.reserve(plugins.size());
    for (const auto& plugin : plugins) instances.push_back(plugin.get());
    RateBridge bridge(input, stage, effectRate, fileRate, outName);
    stats = render(instances, plan, bridge.source(), bridge.sink(), options, outName, [&](std::int64_t written) {
      progress.advance(double(written - reported) / effectRate);
      reported = written;
    });
    bridge.finish();
  }
  // Notes are collected, not printed, since other threads may be drawing or printing; runRender
  // prints them under its lock.
  for (const auto& note : plan.notes) stats.notes.push_back({outName, note});
  // Comes before the notes and figures below are read, so that they cover the whole output.
  stage.finish();
  if (auto note = stage.clippingNote()) stats.notes.push_back(*note);
  if (auto note = stage.nonFiniteNote()) stats.notes.push_back(*note);
  stats.peak = stage.peak();
  // Integer formats cannot hold samples beyond full scale, so the clipped ones are counted; float
  // formats can, so there the count is of samples over it.
  stats.clippedSamples = integerBits(format) ? stage.clipped() : stage.overFullScale();
  stats.nonFiniteSamples = stage.nonFinite();
  if (input.framesRead() == 0) throw CliError(inName, "holds no audio that could be read");
  // A file that breaks off early is still rendered, and the missing frames are reported as a note
  // rather than an error.
  if (input.knownFrames() && input.framesRead() < input.promisedFrames())
    stats.notes.push_back({inName, "the file ends early: its header promises " +
                                       std::to_string(input.promisedFrames()) + " frames, " +
                                       std::to_string(input.framesRead()) + " could be read"});
  output.commit();
  return stats;
}

}  // namespace

int runRender(const RenderCommand& command) {
  const std::vector<Job> jobs = planJobs(command);
  const std::string target = command.outputDir ? *command.outputDir : streamName(jobs.front().output, false);
  ResolvedSettings settings;
  {
    // One instance checks the plug-in and the settings before any file is touched.
    auto probe = openPlugin(command.plugin.pluginPath);
    // The rate and the two channels planned below are only nominal values for this check;
    // renderOne prepares and plans again with each file's own.
    preparePlugin(*probe, 44100, command.options.blockSize, command.options.doublePrecision,
                  pluginLabel(command.plugin.pluginPath));
    planChannels(probe->info().inputs(), probe->info().outputs(), 2, command.monoMix,
                 pluginLabel(command.plugin.pluginPath));
    // Resolved once and then shared read-only by all jobs.
    settings = resolveSettings(command.plugin, *probe);
    if (command.savePresetPath) {
      applySettings(settings, *probe);
      savePreset(*probe, *command.savePresetPath);
    }
  }
  if (command.outputDir) makeFolder(*command.outputDir);

  Progress progress(command.quiet, 0.0);
  // Guards the outcomes, the sums, `failed` and the printing of notes and errors, so lines from
  // different files do not mix.
  std::mutex results;
  std::vector<JobResult> outcomes(jobs.size());
  bool failed = false;
  double audioSeconds = 0, pluginSeconds = 0;
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    // The stop flag is tested before an index is taken, so a stop leaves the remaining jobs with
    // neither stats nor error. The atomic counter gives each index to one worker only.
    for (std::size_t i; !cancelRequested && (i = next++) < jobs.size();) {
      try {
        const RenderStats stats = renderOne(jobs[i], command, settings, progress);
        std::lock_guard lock(results);
        // Wipes the bar so that a note does not land on its line; the next redraw brings it back.
        if (!stats.notes.empty()) progress.finish();
        for (const auto& note : stats.notes) printNote(note.file, note.text);
        audioSeconds += double(stats.inputFrames + stats.tailFrames) / stats.sampleRate;
        pluginSeconds += stats.pluginSeconds;
        outcomes[i].stats = stats;
      } catch (const std::exception& e) {
        std::lock_guard lock(results);
        progress.finish();
        // A stop by signal is reported once, below, not by every file it cut.
        if (!cancelRequested) printError(e.what());
        outcomes[i].error = e.what();
        failed = true;
      }
    }
  };
  // hardware_concurrency() may return 0 when it cannot tell, hence the minimum of 1. The line
  // below allows no more threads than files: 8 cores and 3 files give 3.
  unsigned threads = command.jobs ? command.jobs : std::max(1u, std::thread::hardware_concurrency());
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, jobs.size()));
  if (threads <= 1) {
    worker();
  } else {
    // jthread joins in its destructor, so leaving this block waits for every worker; after it the
    // results can be read without the lock.
    std::vector<std::jthread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
  }
  progress.finish();
  // Printed after failures and interruptions too, before the exit status is chosen. An
  // interruption takes precedence over failed files there.
  if (command.json) printRenderJson(jobs, outcomes, progress.elapsedSeconds());
  if (cancelRequested) {
    printError((target + ": " + interruptedText()).c_str());
    return signalExitStatus();
  }
  // The summary goes to a log too; --quiet leaves it out.
  if (!command.json && !command.quiet && !failed) {
    const std::string what =
        jobs.size() == 1 ? streamName(jobs[0].output, false) : std::to_string(jobs.size()) + " files";
    // The plug-in time is summed over files that may run in parallel, so it can exceed the wall
    // time beside it.
    std::fprintf(stderr, "%s: %s\n", what.c_str(),
                 speedSummary(audioSeconds, progress.elapsedSeconds(), pluginSeconds).c_str());
  }
  return failed ? kExitFailed : kExitDone;
}

}  // namespace solvane::cli
