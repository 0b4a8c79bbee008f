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
  argv.reserve(words.size() + 1);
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

// A child that is killed and reaped if the test leaves before it ends.
struct Child {
  pid_t pid = -1;
  ~Child() {
    if (pid > 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
  }
  bool running() const { return waitpid(pid, nullptr, WNOHANG) == 0; }
};

// Waits until something besides `known` appears in `dir` (the temporary);
// false when the child ends first. No bound of time: a loaded machine may
// take long, and the test's own timeout ends a real hang.
bool waitForNewEntry(const fs::path& dir, const std::set<std::string>& known, const Child& child) {
  while (folderEntries(dir).size() <= known.size()) {
    if (!child.running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// True while `signal` waits in the process's pending set, that is until the
// process takes it into its handler (or has ended). Signals of one kind do
// not queue, so a second one sent before that would be lost in the first.
bool pending(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const unsigned long long bit = 1ull << (signal - 1);
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("State:") && line.find('Z') != std::string::npos) return false;
    if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:"))
      if (std::stoull(line.substr(7), nullptr, 16) & bit) return true;
  }
  return false;
}

// Waits until the file holds `text`; false when the child ends first.
bool waitForText(const fs::path& file, const std::string& text, const Child& child) {
  for (;;) {
    std::ifstream in(file);
    const std::string held{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (held.find(text) != std::string::npos) return true;
    if (!child.running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void waitUntilTaken(pid_t pid, int signal) {
  while (pending(pid, signal)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(CliSignals, HangUpInterruptOrTerminationStopTheRenderAndLeaveNothing) {
  struct Case {
    std::vector<int> signals;
    int exitStatus;      // -1: ended by the signal itself
    const char* named;   // in the one line printed
    const char* effect;  // slow: about 25 s of work; stuck: its first block never returns
  };
  const Case cases[] = {
      {{SIGHUP}, 129, "interrupted by SIGHUP", SOLVANE_TEST_SLOW_PATH},
      {{SIGINT}, 130, "interrupted by SIGINT", SOLVANE_TEST_SLOW_PATH},
      {{SIGTERM}, 143, "interrupted by SIGTERM", SOLVANE_TEST_SLOW_PATH},
      // The second one ends it at once; the stuck effect keeps the first one
      // from ending the render cleanly in between.
      {{SIGINT, SIGINT}, -1, nullptr, SOLVANE_TEST_STUCK_PATH},
  };
  const fs::path dir = scratchFolder("signals");
  writeAudio(dir / "in.wav", testSignal(2, 44100, 1.0, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  const fs::path err = scratchFolder("signals-err") / "err";
  for (const auto& c : cases) {
    const auto before = folderEntries(dir);
    Child child{start(
        {"render", (dir / "in.wav").string(), (dir / "out.wav").string(), "--tail", "60", "--plugin", c.effect}, err)};
    const pid_t pid = child.pid;
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitForNewEntry(dir, before, child)) << "no temporary appeared";
    if (c.effect == std::string(SOLVANE_TEST_STUCK_PATH)) {  // the first signal must find it inside its block
      ASSERT_TRUE(waitForText(err, "test effect: in a block", child)) << "the effect was never called";
    }
    for (int s : c.signals) {
      ASSERT_EQ(kill(pid, s), 0);
      waitUntilTaken(pid, s);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    child.pid = -1;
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
