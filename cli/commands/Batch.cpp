#include "cli/commands/Batch.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/Error.h"
#include "cli/ExitCode.h"

namespace solvane::cli {

namespace {

// -P keeps the working folder off the module path, so that a folder named
// solvane there cannot stand in for the module. runpy runs the module as
// `python3 -m solvane.batch` does; the import before it turns a missing
// module (or numpy) into one line rather than a traceback.
constexpr const char* kBootstrap =
    "import sys\n"
    "try:\n"
    "    import solvane\n"
    "    import solvane.batch\n"
    "except ImportError as e:\n"
    "    sys.exit(f'solvane: batch: {sys.executable} cannot import solvane.batch ({e}); install the solvane "
    "package, or set PYTHONPATH to a build\\'s python folder')\n"
    "import runpy\n"
    "del sys.modules['solvane.batch']\n"
    "runpy.run_module('solvane.batch', run_name='__main__', alter_sys=True)\n";

}  // namespace

std::vector<std::string> batchCommandLine(const std::vector<std::string>& args) {
  std::vector<std::string> line{kBatchPython, "-P", "-c", kBootstrap};
  line.insert(line.end(), args.begin(), args.end());
  return line;
}

int runBatch(const std::vector<std::string>& args) {
  const std::vector<std::string> line = batchCommandLine(args);
  std::vector<char*> argv;
  argv.reserve(line.size() + 1);
  for (const std::string& word : line) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);
  ::execv(kBatchPython, argv.data());
  const int error = errno;
  const std::string message = std::string("batch: cannot run ") + kBatchPython + ": " + std::strerror(error) +
                              (error == ENOENT ? " (Debian's python3 package)" : "");
  printError(message.c_str());
  return kExitFailed;
}

}  // namespace solvane::cli
