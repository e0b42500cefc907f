#include "backend/pty/pty_child.hpp"

#include "backend/unique_fd.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace velmo::backend {
namespace {

using Clock = std::chrono::steady_clock;

// True once the child is reaped (or is no longer ours to reap).
bool try_reap(pid_t pid) noexcept {
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return true;
    if (r == 0) return false;
    if (errno != EINTR) return true;  // ECHILD: nothing left to reap
  }
}

// Sleeps until the child exits or `left` passes: on its pidfd when the kernel
// has them, in short naps otherwise.
void wait_a_little(int pidfd, std::chrono::milliseconds left) noexcept {
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    (void)::poll(&p, 1, static_cast<int>(left.count()));
    return;
  }
  const auto nap = std::min(left, std::chrono::milliseconds(5));
  timespec ts{0, static_cast<long>(std::chrono::nanoseconds(nap).count())};
  (void)::nanosleep(&ts, nullptr);
}

bool reaped_within(pid_t pid, std::chrono::milliseconds limit) noexcept {
  const auto deadline = Clock::now() + limit;
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  for (;;) {
    if (try_reap(pid)) return true;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    wait_a_little(pidfd.get(), left);
  }
}

}  // namespace

void PtyChild::end() noexcept {
  if (pid_ <= 0) return;
  (void)::kill(pid_, SIGHUP);
  if (!reaped_within(pid_, kHangupGrace)) {
    (void)::kill(pid_, SIGKILL);
    reap();
  }
  pid_ = -1;
}

void PtyChild::reap() noexcept {
  if (pid_ <= 0) return;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace velmo::backend
