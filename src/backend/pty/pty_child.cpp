#include "backend/pty/pty_child.hpp"

#include "base/unique_fd.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

// Called through syscall() so that the library binds to no C library symbol
// newer than the systems it must load on.
#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif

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
// has them, in short naps otherwise. Returns true when the pidfd reported the
// exit.
bool wait_a_little(int pidfd, std::chrono::milliseconds left) noexcept {
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(left.count())) > 0;
  }
  const auto nap = std::min(left, std::chrono::milliseconds(5));
  timespec ts{0, static_cast<long>(std::chrono::nanoseconds(nap).count())};
  (void)::nanosleep(&ts, nullptr);
  return false;
}

bool reaped_within(pid_t pid, std::chrono::milliseconds limit) noexcept {
  const auto deadline = Clock::now() + limit;
  base::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  bool pidfd_fired = false;
  for (;;) {
    if (try_reap(pid)) return true;
    // An ended child that is not ours to reap yet (a tracer holds it) keeps
    // its pidfd readable: nap from then on instead of spinning.
    if (pidfd_fired) pidfd.reset();
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pidfd_fired = wait_a_little(pidfd.get(), left);
  }
}

}  // namespace

void PtyChild::end() noexcept {
  if (pid_ <= 0) return;
  (void)::kill(pid_, SIGHUP);
  if (!reaped_within(pid_, kHangupGrace)) {
    (void)::kill(pid_, SIGKILL);
    // A process held in the kernel dies only when the kernel lets it; past
    // the bound it is left to end on its own rather than hold this thread.
    (void)reaped_within(pid_, kKillGrace);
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
