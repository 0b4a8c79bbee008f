// A failure as the user sees it: the file concerned and what went wrong, in
// one line. Everything the tool refuses or cannot do is reported this way.
#pragma once

#include <atomic>
#include <csignal>
#include <stdexcept>
#include <string>

#include "cli/ExitCode.h"

namespace solvane::cli {

class CliError : public std::runtime_error {
 public:
  CliError(const std::string& file, const std::string& cause)
      : std::runtime_error(file.empty() ? cause : file + ": " + cause) {}
};

// A command line that cannot be carried out as given (a value out of range,
// two options that contradict each other). The message names the option.
class UsageError : public CliError {
 public:
  explicit UsageError(const std::string& what) : CliError("", what) {}
};

// Set from the signal handler; long loops poll it and give up cleanly, so
// that no temporary file is left behind. cancelSignal is the first signal.
inline std::atomic<bool> cancelRequested{false};
inline std::atomic<int> cancelSignal{0};

// What the shell shows for a run stopped by a signal: 128 + its number.
inline int signalExitStatus() { return exitForSignal(cancelSignal.load()); }

inline std::string interruptedText() {
  const int signal = cancelSignal.load();
  const char* name = signal == SIGINT    ? "SIGINT"
                     : signal == SIGTERM ? "SIGTERM"
                     : signal == SIGHUP  ? "SIGHUP"
                                         : "a signal";
  return std::string("interrupted by ") + name + ", no partial file left";
}

}  // namespace solvane::cli

#include <cstdio>

namespace solvane::cli {

// The one line the tool prints for a failure.
inline void printError(const char* what) { std::fprintf(stderr, "solvane: %s\n", what); }

// A line about a file that was written all the same.
inline void printNote(const std::string& file, const std::string& text) {
  std::fprintf(stderr, "solvane: %s: %s\n", file.c_str(), text.c_str());
}

}  // namespace solvane::cli
