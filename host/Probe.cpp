/*
 * Runs pieces of work in forked children and collects what each one returned, threw or died of.
 * runInChildren keeps a limited set of children going, reads their pipes while they work, and
 * reaps them as they exit or pass their deadline. A child writes its tagged answer to its pipe and
 * exits; conclude weighs that text together with the exit status. probeInChild is the single-child
 * case that turns a failure into an exception.
 */
#include "host/Probe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "host/Effect.h"

namespace solvane::host {
namespace {

using Clock = std::chrono::steady_clock;

// The child's answer: "ok:" and what the work returned, or "error:" and what it threw.
[[noreturn]] void child(int answer, pid_t parent, const std::function<std::string()>& work) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // A parent that died between fork and prctl would send no death signal, so the child checks that
  // it still has the same parent.
  if (getppid() != parent) _exit(1);
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  // Handlers survive a fork. With the defaults back, a crash ends the child by its signal, which
  // is what conclude looks for.
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGINT, SIGTERM, SIGPIPE})
    sigaction(signal, &plain, nullptr);
  if (const int null = ::open("/dev/null", O_RDWR); null >= 0)
    for (int fd : {0, 1, 2}) dup2(null, fd);
  std::string text;
  try {
    text = "ok:" + work();
  } catch (const std::exception& e) {
    text = std::string("error:") + e.what();
  }
  // write may take only part of the text, and it blocks while the pipe is full, so long answers
  // depend on the parent reading before the child exits.
  for (std::size_t sent = 0; sent < text.size();) {
    const ssize_t n = write(answer, text.data() + sent, text.size() - sent);
    if (n <= 0) _exit(1);
    sent += std::size_t(n);
  }
  // _exit skips exit handlers, static destructors and the flushing of stdio buffers copied from
  // the parent.
  _exit(0);
}

// The parent's record of one running child: `index` is its slot in the outcomes, `fd` the read end
// of its pipe. `closed` means that end has hit end of file or an error; the process may still have
// to be reaped.
struct Child {
  std::size_t index;
  pid_t pid;
  int fd;
  Clock::time_point deadline;
  std::string answer;
  bool closed = false;
};

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

// `status` is -1 where the child's status could not be had.
void conclude(ChildOutcome& outcome, const Child& child, int status) {
  // The status comes before the text: an answer counts only after a normal exit with status 0. A
  // plug-in that calls exit(3) while loading gives "exit status 3"; one that calls exit(0) leaves
  // no tag and ends in the last branch too.
  if (status != -1 && WIFSIGNALED(status)) {
    outcome.failure = std::string("crashed while loading (") + strsignal(WTERMSIG(status)) + ")";
  } else if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && child.answer.starts_with("ok:")) {
    // Bare "ok:" gives an empty answer that is still present, which probeInChild counts as
    // success.
    outcome.answer = child.answer.substr(3);
  } else if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && child.answer.starts_with("error:")) {
    outcome.failure = child.answer.substr(6);
    outcome.threw = true;
  } else {
    outcome.failure = "ended while loading without an answer (exit status " +
                      std::to_string(status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
  }
}

}  // namespace

std::vector<ChildOutcome> runInChildren(std::size_t count, double seconds,
                                        const std::function<std::string(std::size_t)>& work) {
  std::vector<ChildOutcome> outcomes(count);
  // hardware_concurrency() may return 0 when it does not know, hence at least 1; 16 cores still
  // give 8.
  const std::size_t parallel = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
  const auto timeout = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  std::vector<Child> running;
  std::size_t next = 0;
  while (next < count || !running.empty()) {
    while (next < count && running.size() < parallel) {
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
        // child() ends in _exit, so the forked copy does not go on with this loop and start
        // children of its own.
        child(fds[1], parent, [&] { return work(index); });
      }
      // While the parent held the write end open, read would not report end of file when the child
      // closed its own.
      close(fds[1]);
      fcntl(fds[0], F_SETFL, O_NONBLOCK);
      if (pid < 0) {
        close(fds[0]);
        outcomes[index].failure = std::string("cannot start a process to load it: ") + std::strerror(errno);
        continue;
      }
      // The time runs from this child's own start, so waiting for a free place does not count
      // against it.
      running.push_back({index, pid, fds[0], Clock::now() + timeout, {}, false});
    }

    std::vector<pollfd> polled;
    for (const auto& c : running)
      if (!c.closed) polled.push_back({c.fd, POLLIN, 0});
    Clock::time_point soonest = Clock::time_point::max();
    for (const auto& c : running) soonest = std::min(soonest, c.deadline);
    // The cast drops fractions of a millisecond; adding 1 keeps poll from waking just before the
    // deadline and spinning.
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(soonest - Clock::now()).count() + 1;
    // A child that has closed its end is about to exit: look again shortly.
    if (polled.size() < running.size()) wait = std::min<long long>(wait, 5);
    poll(polled.data(), polled.size(), int(std::clamp<long long>(wait, 0, 1000)));

    for (auto& c : running) {
      // Children already closed are not in `polled`, so they find no match and are left to waitpid
      // below.
      const auto p = std::find_if(polled.begin(), polled.end(), [&](const pollfd& q) { return q.fd == c.fd; });
      if (p != polled.end() && p->revents) {
        char buffer[4096];
        const ssize_t n = read(c.fd, buffer, sizeof buffer);
        if (n > 0) c.answer.append(buffer, std::size_t(n));
        else if (n == 0 || (errno != EINTR && errno != EAGAIN)) c.closed = true;
      }
    }
    for (auto it = running.begin(); it != running.end();) {
      int status = 0;
      const bool late = Clock::now() >= it->deadline;
      const pid_t done = waitpid(it->pid, &status, WNOHANG);
      // A child that has already exited is kept even past its deadline, since `done` is then not
      // 0. Only one still running is killed, and the blocking waitpid reaps it so that no zombie
      // stays.
      if (done == 0 && late) {
        kill(it->pid, SIGKILL);
        while (waitpid(it->pid, &status, 0) < 0 && errno == EINTR) {}
        outcomes[it->index].failure = "did not finish loading within " + secondsText(seconds) + " s";
      } else if (done != 0) {
        // Exited: what is left of its answer is in the pipe.
        char buffer[4096];
        // Reading after waitpid catches what was written since the last poll. The pipe is
        // non-blocking, so this stops when it is empty even if another process still holds the
        // write end.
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

void probeInChild(const std::string& label, double seconds, const std::function<void()>& open) {
  const ChildOutcome outcome = runInChildren(1, seconds, [&](std::size_t) {
                                 open();
                                 return std::string();
                               }).front();
  if (outcome.answer) return;
  // What the work threw is passed on as it stands; a crash or timeout text does not say which
  // plug-in it was, so the label goes in front.
  throw HostError(outcome.threw ? outcome.failure : label + ": " + outcome.failure);
}

}  // namespace solvane::host
