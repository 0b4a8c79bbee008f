/*
 * Runs a small pool of forked children, each of which loads one library and writes its
 * description, or an error, as JSON into a pipe. The parent loop fills free slots, polls the
 * pipes, collects bytes, then reaps children that have exited and kills those past their deadline.
 * conclude turns the collected text and the wait status into a ScanOutcome. The child's index ties
 * it to its outcome, so results keep the input order whatever order the children finish in.
 */
#include "cli/PluginScan.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>

namespace solvane::cli {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// The child: nothing it or the plug-in prints reaches our output, crashes
// end it with their signal (no handler of ours or a sanitizer's catches
// them), and it dies with us.
[[noreturn]] void describeInChild(const std::string& library, int answer, pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // If the parent died before prctl took effect, no death signal will come; a changed parent ID
  // reveals that case.
  if (getppid() != parent) _exit(1);
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGINT, SIGTERM, SIGPIPE})
    sigaction(signal, &plain, nullptr);
  if (const int null = open("/dev/null", O_RDWR); null >= 0)
    for (int fd : {0, 1, 2}) dup2(null, fd);

  PluginDescription plugin;
  std::string error;
  json message;
  if (formatOfLibrary(library).describe(library, plugin, error))
    message = {{"name", plugin.name},
               {"vendor", plugin.vendor},
               {"format", plugin.format},
               {"inputs", plugin.inputs},
               {"outputs", plugin.outputs}};
  else message = {{"error", error}};
  // By default dump throws on text that is not valid UTF-8, which a plug-in's name or vendor may
  // contain; the replace handler substitutes the bad bytes.
  const std::string text = message.dump(-1, ' ', false, json::error_handler_t::replace);
  // write may accept only part of the text, so the loop continues from the byte after the last one
  // sent.
  for (std::size_t sent = 0; sent < text.size();) {
    const ssize_t n = write(answer, text.data() + sent, text.size() - sent);
    if (n <= 0) _exit(1);
    sent += std::size_t(n);
  }
  // _exit skips the exit handlers and static destructors, both those copied from the parent and
  // those the plug-in registered.
  _exit(0);
}

struct Child {
  std::size_t index;
  pid_t pid;
  int fd;
  Clock::time_point deadline;
  std::string answer;
  // Set once the pipe reports its end or a real read error; the child is then no longer polled but
  // still has to be reaped.
  bool closed = false;
};

// "/a/x.so: no entry point" becomes "no entry point", because the outcome already carries the
// library path.
std::string withoutPathPrefix(const std::string& error, const std::string& library) {
  const std::string prefix = library + ": ";
  return error.compare(0, prefix.size(), prefix) == 0 ? error.substr(prefix.size()) : error;
}

// A status of -1 means that waitpid gave none. The signal is checked before the answer, since a
// child can crash after writing one. Parsing without exceptions turns empty or cut-off text into a
// value that is no object, so a plug-in that calls exit(0) while loading is reported as having
// given no answer.
void conclude(ScanOutcome& outcome, const Child& child, int status) {
  if (status != -1 && WIFSIGNALED(status)) {
    outcome.failure = std::string("crashed while loading (") + strsignal(WTERMSIG(status)) + ")";
    return;
  }
  const json answer = json::parse(child.answer, nullptr, false);
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !answer.is_object()) {
    outcome.failure = "ended while loading without an answer (exit status " +
                      std::to_string(status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
    return;
  }
  if (answer.contains("error")) {
    outcome.failure = withoutPathPrefix(answer.value("error", ""), outcome.library);
    return;
  }
  PluginDescription plugin;
  plugin.name = answer.value("name", "");
  plugin.vendor = answer.value("vendor", "");
  plugin.format = answer.value("format", "");
  plugin.inputs = answer.value("inputs", 0);
  plugin.outputs = answer.value("outputs", 0);
  plugin.path = outcome.library;
  outcome.plugin = plugin;
}

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

}  // namespace

std::vector<ScanOutcome> scanPlugins(const std::vector<std::string>& libraries, double timeoutSeconds) {
  std::vector<ScanOutcome> outcomes(libraries.size());
  for (std::size_t i = 0; i < libraries.size(); ++i) outcomes[i].library = libraries[i];
  // hardware_concurrency may return 0 when the number is unknown; the lower bound still lets one
  // child run.
  const std::size_t parallel = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
  const auto timeout = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
  std::vector<Child> running;
  std::size_t next = 0;
  while (next < libraries.size() || !running.empty()) {
    while (next < libraries.size() && running.size() < parallel) {
      const std::size_t index = next++;
      int fds[2];
      if (pipe2(fds, O_CLOEXEC) != 0) {
        outcomes[index].failure = std::string("cannot start a process to load it: ") + std::strerror(errno);
        continue;
      }
      const pid_t parent = getpid();
      const pid_t pid = fork();
      if (pid == 0) {
        close(fds[0]);
        describeInChild(libraries[index], fds[1], parent);
      }
      // The parent must drop its copy of the write end, or read would never report the end of the
      // answer. Doing it before the next fork also keeps later children from inheriting it.
      close(fds[1]);
      // The final drain below reads until nothing is left; it must not block if a process started
      // by the plug-in still holds the write end.
      fcntl(fds[0], F_SETFL, O_NONBLOCK);
      if (pid < 0) {
        close(fds[0]);
        outcomes[index].failure = std::string("cannot start a process to load it: ") + std::strerror(errno);
        continue;
      }
      running.push_back({index, pid, fds[0], Clock::now() + timeout, {}, false});
    }

    std::vector<pollfd> polled;
    for (const auto& child : running)
      if (!child.closed) polled.push_back({child.fd, POLLIN, 0});
    Clock::time_point soonest = Clock::time_point::max();
    for (const auto& child : running) soonest = std::min(soonest, child.deadline);
    // The cast rounds down, so 1 ms is added to wake after the deadline and not just before it:
    // 2.4 ms left gives a wait of 3.
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(soonest - Clock::now()).count() + 1;
    // A child that has closed its end is about to exit: look again shortly.
    if (polled.size() < running.size()) wait = std::min<long long>(wait, 5);
    // A negative timeout would make poll wait without limit, hence the lower bound of 0 for a
    // deadline already passed.
    poll(polled.data(), polled.size(), int(std::clamp<long long>(wait, 0, 1000)));

    for (auto& child : running) {
      const auto p = std::find_if(polled.begin(), polled.end(), [&](const pollfd& q) { return q.fd == child.fd; });
      // Any event counts, a hang-up included, because only read tells remaining data from the end.
      // Longer answers arrive over several rounds.
      if (p != polled.end() && p->revents) {
        char buffer[4096];
        const ssize_t n = read(child.fd, buffer, sizeof buffer);
        if (n > 0) child.answer.append(buffer, std::size_t(n));
        else if (n == 0 || (errno != EINTR && errno != EAGAIN)) child.closed = true;
      }
    }
    for (auto it = running.begin(); it != running.end();) {
      int status = 0;
      const bool late = Clock::now() >= it->deadline;
      // 0 means still running. A child that has already exited is judged by its answer even if its
      // deadline has passed.
      pid_t done = waitpid(it->pid, &status, WNOHANG);
      if (done == 0 && late) {
        kill(it->pid, SIGKILL);
        // This wait may block, as SIGKILL cannot be caught, and it leaves no zombie behind.
        waitpid(it->pid, &status, 0);
        outcomes[it->index].failure = "did not finish loading within " + secondsText(timeoutSeconds) + " s";
      } else if (done != 0) {
        // Exited: what is left of its answer is in the pipe.
        char buffer[4096];
        for (ssize_t n; (n = read(it->fd, buffer, sizeof buffer)) > 0;) it->answer.append(buffer, std::size_t(n));
        conclude(outcomes[it->index], *it, done == it->pid ? status : -1);
      } else {
        ++it;
        continue;
      }
      close(it->fd);
      it = running.erase(it);
    }
  }
  return outcomes;
}

}  // namespace solvane::cli
