// A failure as the user sees it: the file concerned and what went wrong, in
// one line. Everything the tool refuses or cannot do is reported this way.
#pragma once

#include <atomic>
#include <stdexcept>
#include <string>

namespace solvane::cli {

class CliError : public std::runtime_error {
 public:
  CliError(const std::string& file, const std::string& cause)
      : std::runtime_error(file.empty() ? cause : file + ": " + cause) {}
};

// Set from the signal handler; long loops poll it and give up cleanly, so
// that no temporary file is left behind.
inline std::atomic<bool> cancelRequested{false};

}  // namespace solvane::cli

#include <cstdio>

namespace solvane::cli {

// The one line the tool prints for a failure.
inline void printError(const char* what) { std::fprintf(stderr, "solvane: %s\n", what); }

}  // namespace solvane::cli
