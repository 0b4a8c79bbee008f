#include "host/Probe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "host/Effect.h"

namespace solvane::host {
namespace {

[[noreturn]] void child(int answer, pid_t parent, const std::function<void()>& open) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(1);
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGINT, SIGTERM, SIGPIPE})
    sigaction(signal, &plain, nullptr);
  if (const int null = ::open("/dev/null", O_RDWR); null >= 0)
    for (int fd : {0, 1, 2}) dup2(null, fd);
  std::string text = "ok";
  try {
    open();
  } catch (const std::exception& e) {
    text = std::string("error:") + e.what();
  }
  for (std::size_t sent = 0; sent < text.size();) {
    const ssize_t n = write(answer, text.data() + sent, text.size() - sent);
    if (n <= 0) _exit(1);
    sent += std::size_t(n);
  }
  _exit(0);
}

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

}  // namespace

void probeInChild(const std::string& label, double seconds, const std::function<void()>& open) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    throw HostError(label + ": cannot start a process to load it: " + std::strerror(errno));
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    child(fds[1], parent, open);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    throw HostError(label + ": cannot start a process to load it: " + std::strerror(errno));
  }
  using Clock = std::chrono::steady_clock;
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  std::string answer;
  bool late = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      late = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, int(std::min<long long>(left, 1000))) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n > 0) answer.append(buffer, std::size_t(n));
    else if (n == 0 || errno != EINTR) break;
  }
  close(fds[0]);
  int status = 0;
  if (late) kill(pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  if (late) throw HostError(label + ": did not finish loading within " + secondsText(seconds) + " s");
  if (WIFSIGNALED(status)) throw HostError(label + ": crashed while loading (" + strsignal(WTERMSIG(status)) + ")");
  if (answer.starts_with("error:")) throw HostError(answer.substr(6));
  if (answer != "ok" || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw HostError(label + ": ended while loading without an answer (exit status " +
                    std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")");
}

}  // namespace solvane::host
