// The exit status of `solvane`. Scripts rely on these; the manual page lists them.
#pragma once

namespace solvane::cli {

inline constexpr int kExitDone = 0;    // everything asked for was done
inline constexpr int kExitFailed = 1;  // a file, the plug-in or the system failed
inline constexpr int kExitUsage = 2;   // the command line was refused; nothing was written

// Ended by signal N, as shells report it.
inline constexpr int exitForSignal(int signal) { return 128 + signal; }

}  // namespace solvane::cli
