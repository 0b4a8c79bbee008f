// solvane: renders audio files through the Solvane reverb, or any VST 2.4
// effect, exactly as a host would play them.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <csignal>
#include <map>
#include <string_view>

#include "cli/AudioFile.h"
#include "cli/Commands.h"
#include "cli/Error.h"
#include "cli/Render.h"
#include "cli/TempFile.h"
#include "plugin/SolvaneInfo.h"

namespace cli = solvane::cli;

namespace {

// A parameter's command-line spellings: its identifier with dashes, and its
// name without punctuation ("--dry-wet", "--drywet").
std::string parameterOptions(const solvane::info::Parameter& p) {
  std::string symbol = std::string("--") + p.symbol, key = "--";
  std::replace(symbol.begin(), symbol.end(), '_', '-');
  // The character classifiers need a non-negative value, hence unsigned char: a plain char above
  // 127 may be negative.
  for (unsigned char c : std::string_view(p.name))
    if (std::isalnum(c)) key += static_cast<char>(std::tolower(c));
  // The parser reads a comma as separating two names of one option; equal spellings are given
  // once.
  return symbol == key ? symbol : symbol + "," + key;
}

// The first interrupt, termination or hang-up stops the render cleanly (no
// temporary is left, exit 128 + the signal); a second one removes the
// temporaries and ends the program at once, for an effect that never returns.
void onSignal(int signal) {
  int none = 0;
  // Stores the number only while it is still 0, so the first signal decides the exit status even
  // when a different one follows.
  cli::cancelSignal.compare_exchange_strong(none, signal);
  // The exchange returns the old flag: false for the first signal, which only leaves the request
  // for the running work to see, true for the next.
  if (cli::cancelRequested.exchange(true)) {
    cli::removeAllTemporaries();
    // The default action must be back before the signal is raised again, or it would lead into
    // this handler once more. Temporaries go first, as that action ends the program without
    // unwinding.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  }
}

// The whole text must be one finite number: "0.5" passes, while "", "1.0x", "1e999", "inf" and
// "nan" give nothing. The decimal sign is a point in every locale.
std::optional<double> parseNumber(const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Both ends of the range are allowed, so 0 is a valid tail.
std::optional<double> parseSeconds(const std::string& text) {
  const auto value = parseNumber(text);
  if (!value || *value < 0 || *value > cli::kMaxTailSeconds) return std::nullopt;
  return value;
}

// An empty result accepts the text, any other is the parser's error message. The message spells
// its limit out while the test reads kMaxTailSeconds, so the two must be changed together.
const CLI::Validator kTailValidator(
    [](std::string& text) -> std::string {
      return text == "auto" || parseSeconds(text) ? "" : "expected seconds (0 to 86400) or auto, got " + text;
    },
    "SECONDS|auto");

const std::map<std::string, cli::Dither> kDitherNames{{"tpdf", cli::Dither::tpdf}, {"none", cli::Dither::none}};

// `--normalize` takes its level only when one follows: `--normalize a.wav b.wav`
// keeps a.wav as a file.
void giveBareNormalizeItsDefault(std::vector<std::string>& words) {
  // The optional level would otherwise swallow the next word. "--normalize -3 in.wav" stays as it
  // is because -3 is a number; "--normalize in.wav" becomes "--normalize=0 in.wav". The end of the
  // list is tested first, so that no word past it is read.
  for (std::size_t i = 0; i < words.size(); ++i)
    if (words[i] == "--normalize" && (i + 1 == words.size() || !parseNumber(words[i + 1])))
      words[i] = "--normalize=0";
}

const CLI::Validator kAssignmentValidator(
    [](std::string& text) -> std::string {
      // The last equals sign divides name from value, so a name may contain one: "A=B=0.5" is
      // "A=B" and "0.5". A missing name is refused here, an empty value is not.
      const auto at = text.rfind('=');
      return at == std::string::npos || at == 0 ? "expected NAME=VALUE, got " + text : "";
    },
    "NAME=VALUE");

// The plug-in, its preset and its parameter values, shared by render, ir and info.
void addPluginOptions(CLI::App* command, cli::PluginSettings& settings, std::vector<std::string>& assignments) {
  command->add_option("--plugin", settings.pluginPath, "Any VST 2.4 effect library instead of the built-in Solvane");
  command->add_option("--preset", settings.presetPath, "A program preset (.fxp) to load first")->check(CLI::ExistingFile);
  // Each --param takes a single word; without that limit a list option would go on to collect the
  // file names after it.
  command->add_option("--param", assignments, "A parameter by the name the plug-in reports, 0..1 (repeatable)")
      ->check(kAssignmentValidator)
      ->allow_extra_args(false);
  // One option for each built-in parameter. The callback holds settings by reference, so they must
  // outlive the parse. The value is stored as the text given; "0..1" is a label for the help, not
  // a check.
  for (const auto& p : solvane::info::kParameters) {
    command
        ->add_option_function<std::string>(
            parameterOptions(p), [&settings, name = p.name](const std::string& v) { settings.parameters.push_back({name, v}); },
            std::string("Solvane's \"") + p.name + "\", 0..1")
        ->ignore_case()
        ->type_name("0..1");
  }
}

// Splits at the same sign as kAssignmentValidator, which has already ensured there is one. Called
// after the parse, so these entries follow those from the named options, whatever their order on
// the command line.
void addAssignments(cli::PluginSettings& settings, const std::vector<std::string>& assignments) {
  for (const auto& a : assignments) {
    const auto at = a.rfind('=');
    settings.parameters.push_back({a.substr(0, at), a.substr(at + 1)});
  }
}

// No value stands for auto. The text has passed kTailValidator or is the default, so a failed
// parse cannot be mistaken for auto here.
std::optional<double> tailOption(const std::string& text) { return text == "auto" ? std::nullopt : parseSeconds(text); }

}  // namespace

// Binds the options to local variables, parses, then runs the one chosen command. The status is 2
// for a refused command line, 1 for a failure and the signal's own after a cancel; render
// otherwise returns its own status and the rest give 0.
int main(int argc, char** argv) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, onSignal);

  CLI::App app{"Renders audio through the Solvane reverb, or any VST 2.4 effect, as a host would.", "solvane"};
  app.require_subcommand(1, 1);
  app.set_version_flag("--version", "solvane 1.0.0");
  std::vector<std::string> formatNames;
  // The list of names ends with a null pointer.
  for (const char* const* n = cli::sampleFormatNames(); *n; ++n) formatNames.emplace_back(*n);

  // The parser writes straight into these variables, so they have to live until it has run; the
  // same holds for the other commands' variables below.
  cli::RenderCommand render;
  std::vector<std::string> renderAssignments;
  // The tail stays text and the precision a number until the parse is over, as the render options
  // want optional seconds and a flag instead.
  std::string renderTail = "auto";
  int precision = 32;
  CLI::App* renderApp = app.add_subcommand("render", "Render IN to OUT, or several inputs into a folder (-o DIR)");
  renderApp->add_option("files", render.files, "IN OUT, or the inputs with -o DIR")->required();
  renderApp->add_option("-o,--output-dir", render.outputDir, "Render every input into this folder, under its own name");
  renderApp->add_option("-j,--jobs", render.jobs, "Files rendered at once (default: one per core)")->check(CLI::Range(1, 1024));
  addPluginOptions(renderApp, render.plugin, renderAssignments);
  renderApp->add_option("--save-preset", render.savePresetPath, "Save the settings as a program preset (.fxp)");
  renderApp->add_option("--precision", precision, "Processing path: 32 or 64 bits (default 32)")->check(CLI::IsMember({32, 64}));
  renderApp->add_option("--block", render.options.blockSize, "Frames per processing block (default 512)")->check(CLI::Range(1, 1 << 20));
  renderApp->add_option("--tail", renderTail, "Silence fed after the input: seconds, or auto (until the output stays below -90 dBFS for 0.5 s, at most 30 s)")
      ->check(kTailValidator);
  renderApp->add_option("--format", render.sampleFormat, "Output samples (default: float for float input, else as the input)")
      ->check(CLI::IsMember(formatNames, CLI::ignore_case));
  renderApp->add_option("--voicing-rate", render.voicingRate,
                        "Run the effect at this rate (Hz), resampling around it, so it sounds as at that rate")
      ->check(CLI::Range(1000, 1000000));
  renderApp->add_option("--gain", render.shaping.gainDb, "Gain in dB applied to the result (default 0)")
      ->check(CLI::Range(cli::kMinGainDb, cli::kMaxGainDb));
  // Excluding by name looks the other option up at once, so --gain has to be added before this. A
  // bare --normalize arrives as 0, which the range still includes.
  renderApp
      ->add_option("--normalize", render.shaping.normalizeDbfs,
                   "Scale the whole result so that its peak is at DBFS (default 0); the file is still written whole")
      ->expected(0, 1)
      ->type_name("[DBFS]")
      ->check(CLI::Range(cli::kMinNormalizeDbfs, 0.0))
      ->excludes("--gain");
  renderApp->add_option("--dither", render.shaping.dither, "tpdf or none (default: TPDF for 16-bit and 8-bit files)")
      ->transform(CLI::CheckedTransformer(kDitherNames, CLI::ignore_case));
  renderApp->add_flag("--mono-mix", render.monoMix,
                      "A mono effect on a stereo file: one instance on the channels' average, not one per channel");
  renderApp->add_flag("-q,--quiet", render.quiet, "No progress bar");

  cli::DemoCommand demo;
  CLI::App* demoApp = app.add_subcommand("demo", "Render a built-in drum and tone signal with the default settings");
  demoApp->add_option("out", demo.output, "Output file (default solvane-demo.wav)");
  demoApp->add_flag("-q,--quiet", demo.quiet, "No progress bar");

  cli::InfoCommand info;
  std::vector<std::string> infoAssignments;
  CLI::App* infoApp = app.add_subcommand("info", "Show the plug-in's identity, audio, flags and parameters");
  // Each command binds its own settings and assignments, so the same option names do not mix
  // between them.
  addPluginOptions(infoApp, info.plugin, infoAssignments);

  cli::IrCommand ir;
  std::vector<std::string> irAssignments;
  std::string irTail = "auto";
  CLI::App* irApp = app.add_subcommand("ir", "Render the impulse response (64-bit) and report its decay");
  irApp->add_option("out", ir.output, "Output file for the response")->required();
  addPluginOptions(irApp, ir.plugin, irAssignments);
  irApp->add_option("--save-preset", ir.savePresetPath, "Save the settings as a program preset (.fxp)");
  // Written directly into the command, with no default of 32 set here as for render, because the
  // default depends on the plug-in.
  irApp->add_option("--precision", ir.precision, "Processing path: 32 or 64 bits (default 64 where the plug-in has it)")
      ->check(CLI::IsMember({32, 64}));
  irApp->add_option("--rate", ir.sampleRate, "Sample rate in Hz (default 44100)")->check(CLI::Range(1000, 1000000));
  irApp->add_option("--block", ir.blockSize, "Frames per processing block (default 512)")->check(CLI::Range(1, 1 << 20));
  irApp->add_option("--tail", irTail, "Length after the impulse: seconds, or auto (default)")->check(kTailValidator);
  irApp->add_option("--format", ir.sampleFormat, "Output samples (default float)")
      ->check(CLI::IsMember(formatNames, CLI::ignore_case));
  irApp->add_option("--plot", ir.plotPath, "Draw the decay curves into FILE.png or FILE.svg");
  irApp->add_option("--voicing-rate", ir.voicingRate, "Run the effect at this rate (Hz), resampling around it")
      ->check(CLI::Range(1000, 1000000));
  irApp->add_option("--dither", ir.dither, "tpdf or none (default: TPDF for 16-bit and 8-bit files)")
      ->transform(CLI::CheckedTransformer(kDitherNames, CLI::ignore_case));
  irApp->add_flag("-q,--quiet", ir.quiet, "No progress bar");

  try {
    std::vector<std::string> words(argv + 1, argv + argc);
    // Must come before the reversal, since it looks for the level in the word that follows.
    giveBareNormalizeItsDefault(words);
    std::reverse(words.begin(), words.end());  // CLI11 takes them last first
    app.parse(words);
  } catch (const CLI::ParseError& e) {
    // Help and version requests also arrive as exceptions, with code 0; the parser prints their
    // text itself.
    if (e.get_exit_code() == 0) return app.exit(e);
    cli::printError(e.what());
    return 2;
  }

  // A separate block from the parse, so that a failure while running gives 1 and not 2.
  try {
    // A command converts to true when it was the one given on the command line.
    if (*renderApp) {
      addAssignments(render.plugin, renderAssignments);
      render.options.doublePrecision = precision == 64;
      render.options.tailSeconds = tailOption(renderTail);
      return cli::runRender(render);
    }
    if (*demoApp) cli::runDemo(demo);
    if (*infoApp) {
      addAssignments(info.plugin, infoAssignments);
      cli::runInfo(info);
    }
    if (*irApp) {
      addAssignments(ir.plugin, irAssignments);
      ir.tailSeconds = tailOption(irTail);
      cli::runIr(ir);
    }
  } catch (const std::bad_alloc&) {
    cli::printError("out of memory");
    // A cancelled command may end in an exception; the signal's status then takes the place of the
    // plain failure.
    return cli::cancelRequested ? cli::signalExitStatus() : 1;
  } catch (const std::exception& e) {
    cli::printError(e.what());
    return cli::cancelRequested ? cli::signalExitStatus() : 1;
  }
  // Reached by demo, info and ir, which report no status of their own; a cancel still shows even
  // if the command returned normally.
  return cli::cancelRequested ? cli::signalExitStatus() : 0;
}
