// `solvane batch MANIFEST [OPTIONS]`: the Python module's batch renderer
// (solvane.batch, on dask.distributed), run in Debian's python3 in place of
// this process.
#pragma once

#include <string>
#include <vector>

namespace solvane::cli {

// The interpreter the batch renderer runs in.
inline constexpr const char* kBatchPython = "/usr/bin/python3";

// The argument vector for the interpreter: `python3 -P -c BOOTSTRAP ARGS...`; the bootstrap imports the module (one
// line and status 1 if it cannot) and runs solvane.batch as `-m` does, with ARGS as its arguments.
std::vector<std::string> batchCommandLine(const std::vector<std::string>& args);

// Replaces this process with the batch renderer; returns only when it could
// not be started, having printed one line: the exit status then.
int runBatch(const std::vector<std::string>& args);

}  // namespace solvane::cli
