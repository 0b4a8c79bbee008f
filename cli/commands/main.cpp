// solvane: renders audio files through the Solvane reverb, or any VST 2.4 or
// CLAP effect, exactly as a host would play them.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "cli/Error.h"
#include "cli/ExitCode.h"
#include "cli/analysis/Table.h"
#include "cli/audio/AudioFile.h"
#include "cli/audio/SampleTypes.h"
#include "cli/audio/TempFile.h"
#include "cli/commands/Batch.h"
#include "cli/commands/Commands.h"
#include "cli/commands/Usage.h"
#include "cli/render/Render.h"
#include "host/PluginLookup.h"
#include "plugin/SolvaneInfo.h"

namespace cli = solvane::cli;
namespace host = solvane::host;

namespace {

// A parameter's command-line spellings: its identifier with dashes, and its
// name without punctuation ("--dry-wet", "--drywet").
std::string parameterOptions(const solvane::info::Parameter& p) {
  std::string symbol = std::string("--") + p.symbol, key = "--";
  std::replace(symbol.begin(), symbol.end(), '_', '-');
  for (unsigned char c : std::string_view(p.name))
    if (std::isalnum(c)) key += static_cast<char>(std::tolower(c));
  return symbol == key ? symbol : symbol + "," + key;
}

// The first interrupt, termination or hang-up stops the render cleanly (no
// temporary is left, exit 128 + the signal); a second one removes the
// temporaries and ends the program at once, for an effect that never returns.
void onSignal(int signal) {
  int none = 0;
  cli::cancelSignal.compare_exchange_strong(none, signal);
  if (cli::cancelRequested.exchange(true)) {
    cli::removeAllTemporaries();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  }
}

// A crash or abort (most likely inside a hosted plug-in) leaves no temporary;
// the signal then ends the program as it would have, so the shell sees it.
void onFatalSignal(int signal) {
  const char* cause = signal == SIGSEGV   ? "crashed (SIGSEGV), most likely inside the plug-in"
                      : signal == SIGBUS  ? "crashed (SIGBUS), most likely inside the plug-in"
                      : signal == SIGILL  ? "crashed (SIGILL), most likely inside the plug-in"
                      : signal == SIGFPE  ? "crashed (SIGFPE), most likely inside the plug-in"
                      : signal == SIGABRT ? "aborted (SIGABRT), most likely inside the plug-in"
                                          : "ended by a signal";
  cli::reportAndRemoveTemporaries(cause);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Set once main() returns: an exit before that came from inside a library
// (a plug-in calling exit()), which must not look like success.
std::atomic<bool> finishedNormally{false};

void onExit() {
  if (finishedNormally) return;
  cli::reportAndRemoveTemporaries("the plug-in ended the program (it called exit)");
  std::_Exit(cli::kExitFailed);
}

void installExitGuards() {
  // Room to report a crash caused by running out of stack.
  static std::vector<char> alternateStack(std::max<std::size_t>(SIGSTKSZ, 1 << 16));
  stack_t stack{};
  stack.ss_sp = alternateStack.data();
  stack.ss_size = alternateStack.size();
  sigaltstack(&stack, nullptr);
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    action.sa_flags = SA_ONSTACK | SA_NODEFER | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
  // A file grown past the size limit (ulimit -f) is a write error to report.
  std::signal(SIGXFSZ, SIG_IGN);
  std::atexit(onExit);
}

std::optional<double> parseNumber(const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<double> parseSeconds(const std::string& text) {
  const auto value = parseNumber(text);
  if (!value || *value < 0 || *value > cli::kMaxTailSeconds) return std::nullopt;
  return value;
}

// Words in option values are taken in any case, as the sample formats are.
bool isAuto(const std::string& text) { return CLI::detail::to_lower(text) == "auto"; }

const CLI::Validator kTailValidator(
    [](std::string& text) -> std::string {
      return isAuto(text) || parseSeconds(text) ? "" : "expected seconds (0 to 86400) or auto, got " + text;
    },
    "SECONDS|auto");

// `--dither tpdf|none`, checked by name so that a wrong word reads plainly.
void addDitherOption(CLI::App* command, cli::Dither& dither) {
  command
      ->add_option_function<std::string>(
          "--dither",
          [&dither](const std::string& name) {
            dither = CLI::detail::to_lower(name) == "none" ? cli::Dither::none : cli::Dither::tpdf;
          },
          "tpdf or none (default: TPDF for 16-bit and 8-bit files)")
      ->check(CLI::IsMember({"tpdf", "none"}, CLI::ignore_case));
}

// `--normalize` takes its level only when one follows: `--normalize a.wav b.wav`
// keeps a.wav as a file.
void giveBareNormalizeItsDefault(std::vector<std::string>& words) {
  for (std::size_t i = 0; i < words.size(); ++i)
    if (words[i] == "--normalize" && (i + 1 == words.size() || !parseNumber(words[i + 1]))) words[i] = "--normalize=0";
}

const CLI::Validator kAssignmentValidator(
    [](std::string& text) -> std::string {
      const auto at = text.rfind('=');
      return at == std::string::npos || at == 0 ? "expected NAME=VALUE, got " + text : "";
    },
    "NAME=VALUE");

// The plug-in, its preset and its parameter values, shared by render, ir and info.
void addPluginOptions(CLI::App* command, cli::PluginSettings& settings, std::vector<std::string>& assignments) {
  command->add_option("--plugin", settings.pluginPath,
                      "Another VST 2.4, CLAP, VST3 or LV2 effect instead of the built-in Solvane: a library (.so, "
                      ".clap), a bundle folder (.vst, .lxvst, .vst3, .lv2, .clap), an LV2 URI, or a name or path "
                      "from `solvane list`");
  command
      ->add_option("--preset", settings.presetPath,
                   "A program preset (.fxp), or a bank (.fxb) for a plug-in that takes one, to load first")
      ->check(CLI::ExistingFile);
  command->add_option("--param", assignments, "A parameter by the name the plug-in reports, 0..1 (repeatable)")
      ->check(kAssignmentValidator)
      ->allow_extra_args(false);
  // Every occurrence is kept, so that a parameter given twice is refused
  // with both spellings instead of one silently winning.
  for (const auto& p : solvane::info::kParameters) {
    const std::string options = parameterOptions(p), spelling = options.substr(0, options.find(','));
    command->add_option(options)
        ->description(std::string("Solvane's \"").append(p.name).append("\", 0..1"))
        ->each([&settings, name = p.name, given = spelling + " "](const std::string& v) {
          settings.parameters.push_back({name, v, given + v});
        })
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false)
        ->ignore_case()
        ->type_name("0..1");
  }
}

void addAssignments(cli::PluginSettings& settings, const std::vector<std::string>& assignments) {
  for (const auto& a : assignments) {
    const auto at = a.rfind('=');
    settings.parameters.push_back({a.substr(0, at), a.substr(at + 1), "--param " + a});
  }
}

void locatePlugin(cli::PluginSettings& settings) {
  if (settings.pluginPath) settings.pluginPath = host::locatePlugin(*settings.pluginPath);
}

std::optional<double> tailOption(const std::string& text) { return isAuto(text) ? std::nullopt : parseSeconds(text); }

const CLI::Validator kFormatValidator(
    [](std::string& text) -> std::string {
      if (cli::findSampleType(CLI::detail::to_lower(text))) return "";
      return "expected " + cli::sampleTypeNames(", ", " or ") + ", got " + text;
    },
    cli::sampleTypeNames("|", "|"));

std::string renderExamples() {
  return "\nOutput file types (by extension): " + cli::writableFileTypes() +
         "\n\nExamples:\n"
         "  solvane render in.wav out.wav --regen 0.8 --dry-wet 0.4\n"
         "  solvane render in.flac out.wav --precision 64 --format double --tail 10\n"
         "  solvane render *.wav -o wet/ --preset hall.fxp\n"
         "  solvane render in.wav out.wav --plugin DragonflyHallReverb --param \"Dry Level=0\"\n";
}

// The first word that is not an option names the command; a misspelt one
// is refused here with the nearest, before the parser calls it an argument.
std::optional<std::string> unknownCommand(int argc, char** argv, const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* command : app.get_subcommands({})) names.push_back(command->get_name());
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.empty() || word[0] == '-') continue;
    if (std::find(names.begin(), names.end(), word) != names.end()) return std::nullopt;
    std::string message = word + ": unknown command";
    if (const auto nearest = cli::nearestCommand(word, names)) message += "; did you mean \"" + *nearest + "\"?";
    return message + " (solvane --help lists the commands)";
  }
  return std::nullopt;
}

// What the command line sets, for every command; the parser fills it in.
struct Settings {
  cli::RenderCommand render;
  std::vector<std::string> renderAssignments;
  std::string renderTail = "auto";
  int precision = 32;
  cli::DemoCommand demo;
  cli::InfoCommand info;
  std::vector<std::string> infoAssignments;
  cli::IrCommand ir;
  std::vector<std::string> irAssignments;
  std::string irTail = "auto";
  cli::ListCommand list;
};

// The commands as the parser holds them; each tells whether it was chosen.
struct Commands {
  CLI::App* render;
  CLI::App* demo;
  CLI::App* info;
  CLI::App* ir;
  CLI::App* list;
};

CLI::App* addRenderCommand(CLI::App& app, Settings& s) {
  cli::RenderCommand& render = s.render;
  CLI::App* renderApp = app.add_subcommand("render", "Render IN to OUT, or several inputs into a folder (-o DIR)");
  renderApp->add_option("files", render.files, "IN OUT, or the inputs with -o DIR");
  renderApp->footer(renderExamples());
  renderApp->add_option("-o,--output-dir", render.outputDir, "Render every input into this folder, under its own name");
  renderApp->add_option("-j,--jobs", render.jobs, "Files rendered at once (default: one per core)")
      ->check(CLI::Range(1, 1024));
  addPluginOptions(renderApp, render.plugin, s.renderAssignments);
  renderApp->add_option("--save-preset", render.savePresetPath, "Save the settings as a program preset (.fxp)");
  renderApp->add_option("--precision", s.precision, "Processing path: 32 or 64 bits (default 32)")
      ->check(CLI::IsMember({32, 64}));
  renderApp->add_option("--block", render.options.blockSize, "Frames per processing block (default 512)")
      ->check(CLI::Range(1, 1 << 20));
  renderApp
      ->add_option("--tail", s.renderTail,
                   "Silence fed after the input: seconds, or auto (until the output stays below -90 dBFS for 0.5 s, at "
                   "most 30 s)")
      ->check(kTailValidator);
  renderApp
      ->add_option("--format", render.sampleFormat,
                   "Output samples (default: float for float input, else as the input)")
      ->check(kFormatValidator);
  renderApp
      ->add_option("--voicing-rate", render.voicingRate,
                   "Run the effect at this rate (Hz), resampling around it, so it sounds as at that rate")
      ->check(CLI::Range(1000, 1000000));
  renderApp->add_option("--gain", render.shaping.gainDb, "Gain in dB applied to the result (default 0)")
      ->check(CLI::Range(cli::kMinGainDb, cli::kMaxGainDb));
  renderApp
      ->add_option("--normalize", render.shaping.normalizeDbfs,
                   "Scale the whole result so that its peak is at DBFS (default 0); the file is still written whole")
      ->expected(0, 1)
      ->type_name("[DBFS]")
      ->check(CLI::Range(cli::kMinNormalizeDbfs, 0.0))
      ->excludes("--gain");
  addDitherOption(renderApp, render.shaping.dither);
  renderApp->add_flag("--mono-mix", render.monoMix,
                      "A mono effect on a stereo file: one instance on the channels' average, not one per channel");
  renderApp->add_flag("-q,--quiet", render.quiet, "No progress bar and no summary line");
  renderApp->add_flag("--json", render.json, "A summary of every file as JSON on standard output");
  return renderApp;
}

CLI::App* addDemoCommand(CLI::App& app, Settings& s) {
  CLI::App* demoApp = app.add_subcommand("demo", "Render a built-in drum and tone signal with the default settings");
  demoApp->add_option("out", s.demo.output, "Output file (default solvane-demo.wav)");
  demoApp->add_flag("-q,--quiet", s.demo.quiet, "No progress bar");
  return demoApp;
}

CLI::App* addInfoCommand(CLI::App& app, Settings& s) {
  CLI::App* infoApp = app.add_subcommand("info", "Show the plug-in's identity, audio, flags and parameters");
  addPluginOptions(infoApp, s.info.plugin, s.infoAssignments);
  infoApp->add_flag("--json", s.info.json, "The same as JSON");
  return infoApp;
}

CLI::App* addIrCommand(CLI::App& app, Settings& s) {
  cli::IrCommand& ir = s.ir;
  CLI::App* irApp = app.add_subcommand("ir", "Render the impulse response (64-bit) and report its decay");
  irApp->add_option("out", ir.output, "Output file for the response");
  addPluginOptions(irApp, ir.plugin, s.irAssignments);
  irApp->add_option("--save-preset", ir.savePresetPath, "Save the settings as a program preset (.fxp)");
  irApp->add_option("--precision", ir.precision, "Processing path: 32 or 64 bits (default 64 where the plug-in has it)")
      ->check(CLI::IsMember({32, 64}));
  irApp->add_option("--rate", ir.sampleRate, "Sample rate in Hz (default 44100)")->check(CLI::Range(1000, 1000000));
  irApp->add_option("--block", ir.blockSize, "Frames per processing block (default 512)")
      ->check(CLI::Range(1, 1 << 20));
  irApp->add_option("--tail", s.irTail, "Length after the impulse: seconds, or auto (default)")->check(kTailValidator);
  irApp->add_option("--format", ir.sampleFormat, "Output samples (default float)")->check(kFormatValidator);
  irApp->add_option("--plot", ir.plotPath, "Draw the decay curves into FILE.png or FILE.svg");
  irApp->add_option("--voicing-rate", ir.voicingRate, "Run the effect at this rate (Hz), resampling around it")
      ->check(CLI::Range(1000, 1000000));
  addDitherOption(irApp, ir.dither);
  irApp->add_flag("-q,--quiet", ir.quiet, "No progress bar");
  irApp->add_flag("--json", ir.json, "The figures as JSON on standard output");
  return irApp;
}

// Listed with the others; run() hands it its arguments before the parser
// sees them, as the batch renderer reads its own.
void addBatchCommand(CLI::App& app) {
  app.add_subcommand("batch", "Render every row of a manifest on dask.distributed (solvane batch MANIFEST --help)")
      ->allow_extras();
}

CLI::App* addListCommand(CLI::App& app, Settings& s) {
  CLI::App* listApp = app.add_subcommand("list", "List the plug-ins in the plug-in folders, each loaded apart");
  listApp->add_option("--timeout", s.list.timeoutSeconds, "Seconds a plug-in may take to load (default 10)")
      ->check(CLI::Range(0.1, 3600.0));
  listApp->add_flag("--json", s.list.json, "The same as JSON");
  listApp->footer("\nPlug-in folders, searched in this order with their subfolders: " + host::searchOrderText() + ".");
  return listApp;
}

// Parses the command line into `app`; an exit status when it was refused, or
// answered (--help, --version).
std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv, std::vector<std::string>& operands) {
  if (argc == 1) {
    std::fputs(cli::shortUsage().c_str(), stderr);
    return cli::kExitUsage;
  }
  if (const auto message = unknownCommand(argc, argv, app)) {
    cli::printError(message->c_str());
    return cli::kExitUsage;
  }
  try {
    std::vector<std::string> words(argv + 1, argv + argc);
    // Everything after "--" is a file, whatever it starts with; the commands
    // get those words themselves (the parser would take some for options).
    if (const auto dashes = std::find(words.begin(), words.end(), "--"); dashes != words.end()) {
      operands.assign(dashes + 1, words.end());
      words.erase(dashes, words.end());
    }
    giveBareNormalizeItsDefault(words);
    std::reverse(words.begin(), words.end());  // CLI11 takes them last first
    app.parse(words);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    std::string message = cli::plainParseMessage(e.what());
    const auto chosen = app.get_subcommands();
    const std::string command = chosen.empty() ? "" : chosen.front()->get_name() + " ";
    cli::printError((message + " (solvane " + command + "--help)").c_str());
    return cli::kExitUsage;
  }
  return std::nullopt;
}

// The files given after "--", for the command's own files.
void takeOperands(Settings& s, const Commands& commands, const std::vector<std::string>& operands) {
  if (operands.empty()) return;
  if (*commands.render) {
    s.render.files.insert(s.render.files.end(), operands.begin(), operands.end());
    return;
  }
  const bool takesOne = (*commands.ir && s.ir.output.empty()) || *commands.demo;
  if (!takesOne || operands.size() != 1)
    throw cli::UsageError("unexpected " + operands.front() + " after -- (solvane --help)");
  (*commands.ir ? s.ir.output : s.demo.output) = operands.front();
}

// What the parser lets through but the commands cannot carry out.
void refuseIncompleteCommands(const Settings& s, const Commands& commands) {
  if (*commands.render && s.render.files.empty())
    throw cli::UsageError("render needs an input and an output file: solvane render IN OUT (solvane render --help)");
  if (*commands.ir && s.ir.output.empty())
    throw cli::UsageError("ir needs an output file: solvane ir OUT.wav (solvane ir --help)");
  const bool audioToStandardOutput = (*commands.render && !s.render.outputDir && s.render.files.size() == 2 &&
                                      cli::isStandardStream(s.render.files[1])) ||
                                     (*commands.ir && cli::isStandardStream(s.ir.output));
  if (audioToStandardOutput && (s.render.json || s.ir.json))
    throw cli::UsageError("--json and the audio cannot both go to standard output; name an output file");
}

// Runs the chosen command; its exit status.
int runCommand(Settings& s, const Commands& commands) {
  if (s.render.json || s.info.json || s.ir.json || s.list.json) cli::keepStandardOutputForJson();
  if ((*commands.render && !s.render.outputDir && s.render.files.size() == 2 &&
       cli::isStandardStream(s.render.files[1])) ||
      (*commands.demo && cli::isStandardStream(s.demo.output)))
    cli::keepStandardOutputForAudio();
  if (*commands.render) {
    locatePlugin(s.render.plugin);
    addAssignments(s.render.plugin, s.renderAssignments);
    s.render.options.doublePrecision = s.precision == 64;
    s.render.options.tailSeconds = tailOption(s.renderTail);
    return cli::runRender(s.render);
  }
  if (*commands.demo) cli::runDemo(s.demo);
  if (*commands.info) {
    locatePlugin(s.info.plugin);
    addAssignments(s.info.plugin, s.infoAssignments);
    cli::runInfo(s.info);
  }
  if (*commands.ir) {
    locatePlugin(s.ir.plugin);
    addAssignments(s.ir.plugin, s.irAssignments);
    s.ir.tailSeconds = tailOption(s.irTail);
    cli::runIr(s.ir);
  }
  if (*commands.list) cli::runList(s.list);
  return cli::cancelRequested ? cli::signalExitStatus() : cli::kExitDone;
}

int run(int argc, char** argv) {
  Settings settings;
  CLI::App app{
      "Renders audio through the Solvane reverb (VST 2.4, VST3, LV2, CLAP), or any VST 2.4, CLAP, VST3 or LV2 effect, "
      "as a "
      "host would.",
      "solvane"};
  app.require_subcommand(1, 1);
  app.set_version_flag("-V,--version", "solvane " SOLVANE_VERSION);
  app.footer(
      "Exit status: 0 done, 1 a file or the plug-in failed, 2 the command line was refused, 128+N ended by "
      "signal N.");
  const Commands commands{addRenderCommand(app, settings), addDemoCommand(app, settings), addInfoCommand(app, settings),
                          addIrCommand(app, settings), addListCommand(app, settings)};
  addBatchCommand(app);
  if (argc >= 2 && std::strcmp(argv[1], "batch") == 0) return cli::runBatch({argv + 2, argv + argc});
  std::vector<std::string> operands;
  if (const auto status = parseCommandLine(app, argc, argv, operands)) return *status;
  takeOperands(settings, commands, operands);
  refuseIncompleteCommands(settings, commands);
  return runCommand(settings, commands);
}

}  // namespace

// Nothing escapes: a failure anywhere, the set-up included, is one line and
// an exit status.
int main(int argc, char** argv) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, onSignal);
  installExitGuards();
  const int status = [&] {
    try {
      return run(argc, argv);
    } catch (const cli::UsageError& e) {
      cli::printError(e.what());
      return cli::kExitUsage;
    } catch (const std::bad_alloc&) {
      cli::printError("out of memory");
    } catch (const std::exception& e) {
      cli::printError(e.what());
    } catch (...) {
      cli::printError("unknown failure");
    }
    return cli::cancelRequested ? cli::signalExitStatus() : cli::kExitFailed;
  }();
  finishedNormally = true;
  return status;
}
