#include "backend/pty/pty_child_setup.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

// Kernels since 5.9 have it; called through syscall() so that the library
// binds to no C library symbol newer than the systems it must load on.
#ifndef SYS_close_range
#define SYS_close_range 436
#endif

namespace velmo::backend {
namespace {

constexpr int kResetSignals[] = {SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM};

[[noreturn]] VELMO_CHILD_SIDE void report_and_exit(int report_fd, ChildStage stage, int error) noexcept {
  const ChildReport report{stage, error};
  (void)!::write(report_fd, &report, sizeof report);
  ::_exit(127);
}

// Moves `fd` above the standard descriptors so the redirection cannot clobber it.
VELMO_CHILD_SIDE int above_stdio(int fd) noexcept { return fd > STDERR_FILENO ? fd : ::fcntl(fd, F_DUPFD_CLOEXEC, 3); }

VELMO_CHILD_SIDE void close_span(unsigned first, unsigned last, int max_fd) noexcept {
  if (first > last) return;
  if (::syscall(SYS_close_range, first, last, 0) == 0) return;
  for (unsigned fd = first; fd <= last && fd < static_cast<unsigned>(max_fd); ++fd) (void)::close(static_cast<int>(fd));
}

VELMO_CHILD_SIDE void close_all_but(int keep, int max_fd) noexcept {
  close_span(3, static_cast<unsigned>(keep) - 1, max_fd);
  close_span(static_cast<unsigned>(keep) + 1, ~0U, max_fd);
}

VELMO_CHILD_SIDE bool is_reset_signal(int sig) noexcept {
  for (int s : kResetSignals)
    if (s == sig) return true;
  return false;
}

// Every signal with a handler goes back to its default: a handler of the
// parent must never run here, in the parent's memory. The listed signals go
// back to their default even when the parent ignores them; other ignored
// signals stay ignored, as they would across exec.
VELMO_CHILD_SIDE void reset_signal_dispositions() noexcept {
  struct sigaction default_action{};
  default_action.sa_handler = SIG_DFL;
  ::sigemptyset(&default_action.sa_mask);
  for (int sig = 1; sig < _NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    struct sigaction current{};
    if (::sigaction(sig, nullptr, &current) != 0) continue;  // the C library's own signals
    const bool handled = current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN;
    if (handled || is_reset_signal(sig)) (void)::sigaction(sig, &default_action, nullptr);
  }
}

}  // namespace

VELMO_CHILD_SIDE void run_child(const ChildSetup& setup) noexcept {
  const int report_fd = above_stdio(setup.report_fd);
  if (report_fd < 0) ::_exit(127);
  const int slave_fd = above_stdio(setup.slave_fd);
  if (slave_fd < 0) report_and_exit(report_fd, ChildStage::move_descriptor, errno);

  if (::setsid() < 0) report_and_exit(report_fd, ChildStage::new_session, errno);
  if (setup.working_directory != nullptr) (void)!::chdir(setup.working_directory);
  if (::ioctl(slave_fd, TIOCSCTTY, 0) < 0) report_and_exit(report_fd, ChildStage::controlling_tty, errno);
  for (int target = STDIN_FILENO; target <= STDERR_FILENO; ++target)
    if (::dup2(slave_fd, target) < 0) report_and_exit(report_fd, ChildStage::redirect, errno);
  // Master, slave and whatever else the host had open; the report pipe closes at exec.
  close_all_but(report_fd, setup.max_fd);

  // Signals are blocked since the child began; unblock only once no handler is left.
  reset_signal_dispositions();
  sigset_t empty_mask;
  ::sigemptyset(&empty_mask);
  (void)::sigprocmask(SIG_SETMASK, &empty_mask, nullptr);

  report_and_exit(report_fd, ChildStage::exec, setup.plan->exec());
}

}  // namespace velmo::backend
