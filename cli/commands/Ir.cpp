// `solvane ir`: renders the effect's response to a unit impulse on the 64-bit
// path and reports its decay figures per channel.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

#include "analysis/ImpulseAnalysis.h"
#include "cli/Error.h"
#include "cli/analysis/Plot.h"
#include "cli/analysis/Table.h"
#include "cli/audio/AudioFile.h"
#include "cli/audio/MemoryAudio.h"
#include "cli/audio/Resampling.h"
#include "cli/commands/Commands.h"
#include "cli/commands/Progress.h"
#include "host/Render.h"

namespace solvane::cli {
namespace {

// The display text of parameter i at its value now.
std::string displayText(host::Effect& plugin, std::size_t i) { return plugin.valueText(i, plugin.parameter(i)); }

// Joins each parameter as its name and display text in index order, with ", " between entries. An
// effect without parameters gives an empty string, which printIrHeading tests for and replaces
// with words of its own.
std::string settingsText(host::Effect& plugin) {
  std::string text;
  const auto names = parameterNames(plugin);
  for (std::size_t i = 0; i < names.size(); ++i)
    text += (text.empty() ? "" : ", ") + names[i] + " " + displayText(plugin, i);
  return text;
}

// The decay is followed until it is this far below the response's peak
// (-100 dB), or until it meets its own floor (see RenderOptions).
constexpr double kDecayMeasuredTo = 1e-5;
// A response whose peak stays below -140 dBFS holds nothing to analyse.
constexpr double kSilentResponse = 1e-7;

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", seconds);
  return text;
}

// Renders one table figure. The infinities are caught before `format` is applied, so they print
// without a unit: "+inf", not "+inf dB". `format` must take exactly one double, as "%.2f s" does.
std::string cell(const std::optional<double>& value, const char* format) {
  if (!value) return "n/a";
  if (std::isinf(*value)) return *value > 0 ? "+inf" : "-inf";
  char text[32];
  std::snprintf(text, sizeof text, format, *value);
  return text;
}

// Seconds and dB as computed; null where a figure does not exist (a decay
// too short to measure, no energy on one side of the C50/C80 split).
nlohmann::ordered_json figure(const std::optional<double>& value) {
  // JSON has no way to write infinity or NaN, so a figure that is present but not finite also
  // becomes null, where the text table would show "+inf" or "-inf".
  return value && std::isfinite(*value) ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// `names` is indexed by the channel number of `analyses`, so it needs at least as many entries.
// The ordered JSON type keeps the keys in the order they are written here.
void printIrJson(const IrCommand& command, host::Effect& plugin, double seconds, int precision,
                 const RenderStats& stats, const std::vector<std::string>& names,
                 const std::vector<DecayAnalysis>& analyses) {
  using json = nlohmann::ordered_json;
  json settings = json::array();
  const auto parameters = parameterNames(plugin);
  for (std::size_t i = 0; i < parameters.size(); ++i)
    settings.push_back({{"name", parameters[i]},
                        {"display", displayText(plugin, i)},
                        {"value", static_cast<float>(plugin.parameter(i))}});
  json channels = json::array();
  for (std::size_t c = 0; c < analyses.size(); ++c) {
    const DecayAnalysis& a = analyses[c];
    json bands = json::array();
    for (const auto& band : a.bands) bands.push_back({{"centre", band.centreHz}, {"t30", figure(band.t30)}});
    // Times stay in seconds here, while the table prints the predelay in milliseconds: 0.02 in the
    // JSON reads "20.0 ms" there.
    channels.push_back({{"channel", names[c]},
                        {"predelay", a.onsetSeconds},
                        {"rt60", figure(a.rt60)},
                        {"edt", figure(a.edt)},
                        {"c50", figure(a.c50)},
                        {"c80", figure(a.c80)},
                        {"bands", bands}});
  }
  // "tailCut" is true when the render reported no decayFrames, the same test that makes
  // printIrHeading warn about a cut response. "effectRate" repeats the file's rate when no
  // separate one was asked for.
  printJson({{"output", command.output},
             {"seconds", seconds},
             {"sampleRate", command.sampleRate},
             {"effectRate", command.voicingRate.value_or(command.sampleRate)},
             {"precision", precision},
             {"settings", settings},
             {"tailCut", !stats.decayFrames},
             {"channels", channels},
             {"plot", command.plotPath ? json(*command.plotPath) : json(nullptr)}});
}

// The format of the response file, which must take the file's rate.
int responseFormat(const IrCommand& command, int channels) {
  const int format = chooseOutputFormat(command.output, SF_FORMAT_WAV | SF_FORMAT_FLOAT, command.sampleFormat, channels,
                                        command.sampleRate);
  // `ir` refuses a format that would need another rate instead of resampling for it: renderImpulse
  // bridges only between the effect's rate and command.sampleRate, and the analysis takes the
  // captured samples to be at that same rate.
  if (const int fileRate = fileRateFor(format, command.sampleRate); fileRate != command.sampleRate)
    throw CliError(command.output, describeFormat(format) + " cannot be written at " +
                                       std::to_string(command.sampleRate) + " Hz: give --rate " +
                                       std::to_string(fileRate));
  return format;
}

// Renders a unit impulse at the file's rate through the effect at its own
// into `sink`, which feeds `stage`, and finishes both.
RenderStats renderImpulse(const IrCommand& command, host::Effect& plugin, int effectRate, bool doublePrecision,
                          OutputStage& stage, CapturingSink& sink) {
  // The whole input is one mono frame of value 1.0, so practically everything the effect gives
  // back is tail. The source lives on this stack frame and must outlast the bridge that reads it.
  MemorySource impulse({1.0}, 1, command.sampleRate);
  RenderOptions options;
  options.doublePrecision = doublePrecision;
  options.blockSize = command.blockSize;
  options.tailSeconds = command.tailSeconds;
  options.arrivalSeconds = host::wetArrivalSeconds(plugin);
  options.quietBelowPeak = kDecayMeasuredTo;
  // Without --tail the bar counts towards the automatic tail's cap, so a response that dies away
  // earlier ends before the bar is full.
  Progress progress(command.quiet, command.tailSeconds.value_or(kAutoTailCap));
  RenderStats stats;
  // The callback receives a running total of frames, whereas Progress adds up increments, so the
  // last total is kept. At 48000 Hz, totals of 4800 and then 9600 add 0.1 s each time.
  std::int64_t reported = 0;
  {
    RateBridge bridge(impulse, sink, effectRate, command.sampleRate, command.output);
    stats = render(plugin, bridge.source(), bridge.sink(), options, command.output, [&](std::int64_t written) {
      progress.advance(double(written - reported) / effectRate);
      reported = written;
    });
    // The order matters: the bridge writes into the sink, which feeds the stage, so it has to be
    // finished before the stage is.
    bridge.finish();
  }
  stage.finish();
  progress.finish();
  return stats;
}

// Throws CliError naming the output unless the `seconds` rendered hold something to analyse.
void requireAudible(const IrCommand& command, const CapturingSink& sink, double seconds) {
  // Starting from 0 makes a capture without samples count as silent. A NaN sample never raises the
  // peak, because std::max keeps its first argument when the comparison with NaN is false.
  double peak = 0;
  for (const auto& channel : sink.captured())
    for (double v : channel) peak = std::max(peak, std::abs(v));
  if (!(peak >= kSilentResponse))
    throw CliError(command.output, "the response is silent for the " + secondsText(seconds) +
                                       " rendered (is the effect fully dry, or its predelay longer? give --tail)");
}

// The picture stores pointers to the elements of `analyses`, so that vector must outlive the
// picture and must not be resized while it is in use. It needs one element for each name.
ImpulsePicture responsePicture(const IrCommand& command, host::Effect& plugin, bool doublePrecision,
                               const std::vector<std::string>& names, const std::vector<DecayAnalysis>& analyses) {
  ImpulsePicture picture;
  picture.title = "Impulse response of " + plugin.info().name + ", " + std::to_string(command.sampleRate) + " Hz, " +
                  (doublePrecision ? "64" : "32") + "-bit processing";
  picture.settings = settingsText(plugin);
  picture.sampleRate = command.sampleRate;
  for (std::size_t c = 0; c < names.size(); ++c) picture.channels.push_back({names[c], &analyses[c]});
  return picture;
}

// The text report's opening lines: what was rendered, how, and what to know about it.
void printIrHeading(const IrCommand& command, host::Effect& plugin, double seconds, int effectRate,
                    const char* processing, const ChannelPlan& plan, const RenderStats& stats) {
  const std::string voicing =
      effectRate == command.sampleRate ? "" : " (the effect at " + std::to_string(effectRate) + " Hz)";
  std::printf("%s: impulse response, %.2f s at %d Hz%s, %s\n", command.output.c_str(), seconds, command.sampleRate,
              voicing.c_str(), processing);
  const std::string parameters = settingsText(plugin);
  std::printf("settings: %s\n", parameters.empty() ? "(the plug-in has no parameters)" : parameters.c_str());
  for (const auto& note : plan.notes) std::printf("note: %s\n", note.c_str());
  // An absent decayFrames means the render stopped before the response had fallen far enough. The
  // automatic cap is named as the cause only when the user gave no --tail.
  if (!stats.decayFrames)
    std::printf(
        "warning: the response was cut at %.2f s before it fell 100 dB below its peak%s; figures that "
        "need more decay read n/a (give a longer --tail)\n",
        seconds, command.tailSeconds ? "" : " (the automatic tail's cap)");
}

// The figures, a column per channel and a row per figure.
void printIrTable(int channels, const std::vector<std::string>& names, const std::vector<DecayAnalysis>& analyses) {
  // Prints a title and then one 12-character cell per channel. `value` returns a std::string by
  // value; that temporary lives until the printf call ends, which keeps its c_str() valid.
  auto row = [&](const char* title, auto value) {
    std::printf("%-12s", title);
    for (int c = 0; c < channels; ++c) std::printf("%12s", value(analyses[c]).c_str());
    std::printf("\n");
  };
  std::printf("%-12s", "");
  for (const auto& n : names) std::printf("%12s", n.c_str());
  std::printf("\n");
  row("predelay", [](const DecayAnalysis& a) { return cell(a.onsetSeconds * 1000.0, "%.1f ms"); });
  row("RT60 (T30)", [](const DecayAnalysis& a) { return cell(a.rt60, "%.2f s"); });
  row("EDT", [](const DecayAnalysis& a) { return cell(a.edt, "%.2f s"); });
  row("C50", [](const DecayAnalysis& a) { return cell(a.c50, "%+.1f dB"); });
  row("C80", [](const DecayAnalysis& a) { return cell(a.c80, "%+.1f dB"); });
  // The first channel supplies the band list for all rows, so `analyses` must not be empty and
  // each channel must have the same bands in the same order.
  for (std::size_t b = 0; b < analyses.front().bands.size(); ++b) {
    const double centre = analyses.front().bands[b].centreHz;
    char title[32];
    // Centres from 1000 Hz up are titled in kHz: 500 gives "T30 500 Hz" and 2000 gives "T30 2
    // kHz", both short enough for the 12-character title column.
    if (centre < 1000) std::snprintf(title, sizeof title, "T30 %.0f Hz", centre);
    else std::snprintf(title, sizeof title, "T30 %.0f kHz", centre / 1000);
    row(title, [b](const DecayAnalysis& a) { return cell(a.bands[b].t30, "%.2f s"); });
  }
}

// The response is held and analysed in memory: about 36 bytes a sample at
// the peak (the samples, their energy curves and the octave bands).
constexpr double kAnalysisBytesPerSample = 36;

// Reads the kernel's estimate of the memory that can be had without swapping. The result is -1
// when the file cannot be opened or has no such line, which requireMemoryFor takes as unknown.
double availableMemoryBytes() {
  std::FILE* meminfo = std::fopen("/proc/meminfo", "r");
  double available = -1;
  if (!meminfo) return available;
  char line[256];
  // sscanf returns 1 only on the line whose label matches and whose number parses, so the other
  // lines leave `available` as it was. The figure is in units of 1024 bytes.
  while (std::fgets(line, sizeof line, meminfo))
    if (unsigned long long kb = 0; std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) available = double(kb) * 1024;
  std::fclose(meminfo);
  return available;
}

// Refuses, before rendering, a response longer than this machine can analyse.
void requireMemoryFor(const IrCommand& command, int channels, double seconds) {
  // Ten seconds of stereo at 48000 Hz need 10 * 48000 * 2 * 36 = 34,560,000 bytes, about 35 MB.
  const double needed = seconds * command.sampleRate * channels * kAnalysisBytesPerSample;
  const double available = availableMemoryBytes();
  // Where the free memory is unknown, the render goes ahead rather than being refused on a guess.
  if (available < 0 || needed <= available) return;
  char text[256];
  // The suggested tail solves the same formula for seconds and rounds down, so that it fits: 8 GB
  // free with stereo at 48000 Hz gives 8e9 / 3,456,000 = 2314.8, shown as 2314.
  std::snprintf(text, sizeof text,
                "a %.0f s response needs about %.1f GB of memory to analyse, and %.1f GB is free: give a shorter "
                "--tail (at most about %.0f s here)",
                seconds, needed / 1e9, available / 1e9,
                std::floor(available / (command.sampleRate * channels * kAnalysisBytesPerSample)));
  throw CliError(command.output, text);
}

}  // namespace

// Works in three stages: refuse what can be refused cheaply, render and analyse in memory, then
// commit the files and print. Errors leave as exceptions, and up to the commit calls they leave
// the response and the plot uncommitted.
void runIr(const IrCommand& command) {
  const std::string label = pluginLabel(command.plugin.pluginPath);
  if (isStandardStream(command.output))
    throw CliError("standard output", "ir prints its figures there; name a file for the response");
  if (command.plotPath) requirePlotFileType(*command.plotPath);
  // The paths are compared as normalised text because the files need not exist yet: "x/../a.wav"
  // and "a.wav" count as the same name.
  for (const auto* other : {&command.savePresetPath, &command.plotPath})
    if (*other && std::filesystem::absolute(**other).lexically_normal() ==
                      std::filesystem::absolute(command.output).lexically_normal())
      throw CliError(**other, "is also the response's output; give it another name");
  // A copy, since the command is const and a parameter may be put in front of the user's own.
  PluginSettings settings = command.plugin;
  // The response of the reverb itself: fully wet unless asked otherwise.
  if (!settings.pluginPath && !settings.presetPath)
    settings.parameters.insert(settings.parameters.begin(), {"Dry/Wet", "1", ""});

  const int effectRate = command.voicingRate.value_or(command.sampleRate);
  auto plugin = openPlugin(settings.pluginPath);
  const host::EffectInfo& about = plugin->info();
  // Planned for one input channel, because the impulse is mono; the number of output channels then
  // follows from the plug-in.
  const ChannelPlan plan = planChannels(about.inputs(), about.outputs(), 1, false, label);
  // The 64-bit path unless asked otherwise or the plug-in has none (as most
  // third-party plug-ins).
  const bool hasDouble = about.offers64;
  const bool doublePrecision = command.precision ? *command.precision == 64 : hasDouble;
  preparePlugin(*plugin, effectRate, command.blockSize, doublePrecision, label);
  // The settings go in before the arrival time is read and the preset is saved, so both reflect
  // the effect as it will be rendered.
  applySettings(resolveSettings(settings, *plugin), *plugin);
  const int channels = plan.outputChannels;
  const int format = responseFormat(command, channels);
  {
    // Only the fields that bear on the tail's length are filled in, to get the longest tail this
    // render could produce. The memory check has to assume that length, as the real one is known
    // only afterwards.
    RenderOptions longest;
    longest.tailSeconds = command.tailSeconds;
    longest.arrivalSeconds = host::wetArrivalSeconds(*plugin);
    requireMemoryFor(command, channels, longestTailSeconds(longest));
  }
  if (command.savePresetPath) savePreset(*plugin, *command.savePresetPath);

  OutputFile output(command.output, format, channels, command.sampleRate);
  // 53 and 24 are the significand bits of a double and a float, the precision of the samples that
  // reach the stage.
  OutputStage stage(output, OutputShaping{0.0, std::nullopt, command.dither}, doublePrecision ? 53 : 24);
  CapturingSink sink(stage);
  const RenderStats stats = renderImpulse(command, *plugin, effectRate, doublePrecision, stage, sink);

  // Both frame counts are at the effect's rate, not the file's, hence the divisor: 96000 frames
  // from an effect at 48000 Hz last 2 s whatever rate the file has.
  const double length = double(stats.inputFrames + stats.tailFrames) / effectRate;
  // Checked before the commit below, so a silent response ends in an error instead of a finished
  // file.
  requireAudible(command, sink, length);
  std::vector<DecayAnalysis> analyses;
  for (const auto& channel : sink.captured()) analyses.push_back(analysis::analyseImpulse(channel, command.sampleRate));
  // The names are matched to channels by index in the table, the JSON and the plot.
  const std::vector<std::string> names =
      channels == 2 ? std::vector<std::string>{"left", "right"} : std::vector<std::string>{"out"};

  std::optional<TempFile> plot;
  if (command.plotPath) {
    plot.emplace(*command.plotPath);
    // Drawn before either file is committed, so a plot that fails also keeps the response from
    // being committed.
    plotImpulseResponse(*plot, responsePicture(command, *plugin, doublePrecision, names, analyses));
  }
  output.commit();
  if (plot) plot->commit();
  if (auto note = stage.clippingNote()) printNote(note->file, note->text);
  if (auto note = stage.nonFiniteNote()) printNote(note->file, note->text);

  if (command.json) {
    printIrJson(command, *plugin, length, doublePrecision ? 64 : 32, stats, names, analyses);
    return;
  }
  // Tells a 32-bit render the user chose from one forced by a plug-in without a 64-bit path.
  const char* processing = doublePrecision ? "64-bit processing"
                           : hasDouble     ? "32-bit processing"
                                           : "32-bit processing (the plug-in has no 64-bit path)";
  printIrHeading(command, *plugin, length, effectRate, processing, plan, stats);
  printIrTable(channels, names, analyses);
  if (command.plotPath) std::printf("decay curves and bands drawn in %s\n", command.plotPath->c_str());
}

}  // namespace solvane::cli
