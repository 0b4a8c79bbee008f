// A render stopped by a signal, as a closed terminal, Ctrl-C or a service
// manager stops it: the program is a real child process, signalled while it
// writes its output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "Harness.h"

extern char** environ;

namespace solvane::clitest {
namespace {

namespace fs = std::filesystem;

pid_t start(const std::vector<std::string>& arguments, const fs::path& errPath) {
  std::vector<std::string> words{SOLVANE_CLI_PATH};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

// Waits until something besides `known` appears in `dir` (the temporary).
bool waitForNewEntry(const fs::path& dir, const std::set<std::string>& known) {
  for (int i = 0; i < 1000; ++i) {
    if (folderEntries(dir).size() > known.size()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(CliSignals, HangUpInterruptOrTerminationStopTheRenderAndLeaveNothing) {
  struct Case {
    std::vector<int> signals;
    int exitStatus;     // -1: ended by the signal itself
    const char* named;  // in the one line printed
  };
  const Case cases[] = {
      {{SIGHUP}, 129, "interrupted by SIGHUP"},
      {{SIGINT}, 130, "interrupted by SIGINT"},
      {{SIGTERM}, 143, "interrupted by SIGTERM"},
      {{SIGINT, SIGINT}, -1, nullptr},  // the second one ends it at once
  };
  const fs::path dir = scratchFolder("signals");
  writeAudio(dir / "in.wav", testSignal(2, 44100, 1.0, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  const fs::path err = scratchFolder("signals-err") / "err";
  for (const auto& c : cases) {
    const auto before = folderEntries(dir);
    // About 25 s of work with this effect: far longer than the test waits.
    const pid_t pid = start({"render", (dir / "in.wav").string(), (dir / "out.wav").string(), "--tail", "60",
                             "--plugin", SOLVANE_TEST_SLOW_PATH},
                            err);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitForNewEntry(dir, before)) << "no temporary appeared";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int s : c.signals) {
      kill(pid, s);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // signals of one kind do not queue
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::ifstream in(err);
    std::stringstream text;
    text << in.rdbuf();
    if (c.exitStatus < 0) {
      ASSERT_TRUE(WIFSIGNALED(status)) << text.str();
      EXPECT_EQ(WTERMSIG(status), c.signals.back());
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), c.exitStatus);
      EXPECT_EQ(text.str(), "solvane: " + (dir / "out.wav").string() + ": " + c.named + ", no partial file left\n");
    }
    EXPECT_EQ(folderEntries(dir), before) << "a file or temporary was left";
  }
  fs::remove_all(dir);
  fs::remove_all(err.parent_path());
}

}  // namespace
}  // namespace solvane::clitest
