#include "backend/pty_spawner.hpp"

#include "backend/io_error.hpp"
#include "backend/pty_exec_plan.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fmt/format.h>

extern char** environ;

namespace velmo::backend {
namespace {

// What the child reports over its close-on-exec pipe when it cannot start
// the program; a pipe that closes with nothing in it means exec succeeded.
enum class ChildStage : int { move_descriptor, new_session, controlling_tty, redirect, exec };
struct ChildReport {
  ChildStage stage;
  int error;
};

struct ChildSetup {
  const ExecPlan* plan;
  const char* working_directory;  // may be null
  int slave_fd;
  int report_fd;
  int max_fd;  // for closing descriptors where close_range is missing
  sigset_t empty_mask;
};

constexpr int kResetSignals[] = {SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM};

[[noreturn]] void report_and_exit(int report_fd, ChildStage stage, int error) noexcept {
  const ChildReport report{stage, error};
  (void)!::write(report_fd, &report, sizeof report);
  ::_exit(127);
}

// Moves `fd` above the standard descriptors so the redirection cannot clobber it.
int above_stdio(int fd) noexcept { return fd > STDERR_FILENO ? fd : ::fcntl(fd, F_DUPFD_CLOEXEC, 3); }

void close_all_but(int keep, int max_fd) noexcept {
  auto close_span = [max_fd](unsigned first, unsigned last) {
    if (first > last) return;
    if (::syscall(436 /* close_range: older C libraries lack the wrapper */, first, last, 0) == 0) return;
    for (unsigned fd = first; fd <= last && fd < static_cast<unsigned>(max_fd); ++fd) (void)::close(static_cast<int>(fd));
  };
  close_span(3, static_cast<unsigned>(keep) - 1);
  close_span(static_cast<unsigned>(keep) + 1, ~0U);
}

// Runs in the forked child: async-signal-safe calls only, no allocation.
[[noreturn]] void run_child(const ChildSetup& setup) noexcept {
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

  struct sigaction default_action{};
  default_action.sa_handler = SIG_DFL;
  ::sigemptyset(&default_action.sa_mask);
  for (int sig : kResetSignals) (void)::sigaction(sig, &default_action, nullptr);
  (void)::sigprocmask(SIG_SETMASK, &setup.empty_mask, nullptr);

  report_and_exit(report_fd, ChildStage::exec, setup.plan->exec());
}

std::string describe_failure(const ChildReport& report, const std::string& program) {
  if (report.stage == ChildStage::exec) {
    char buf[256];
    return fmt::format("Failed to spawn command '{}': {}", program, ::strerror_r(report.error, buf, sizeof buf));
  }
  return os_error_text(report.error);
}

// Reads the child's report: nothing (exec succeeded), a report, or an error.
std::expected<std::optional<ChildReport>, int> read_report(int fd) {
  ChildReport report{};
  auto* bytes = reinterpret_cast<char*>(&report);
  std::size_t got = 0;
  while (got < sizeof report) {
    const ssize_t n = ::read(fd, bytes + got, sizeof report - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got == 0) return std::nullopt;
  if (got < sizeof report) return std::unexpected(EPIPE);
  return report;
}

}  // namespace

std::expected<PtyProcess, std::string> spawn_pty(const SpawnOptions& options, const PtyWindowSize& size,
                                                 std::uint64_t window_id) {
  auto pair = open_pty_pair(size);
  if (!pair) return std::unexpected(std::move(pair.error()));

  auto identity = lookup_user_identity();
  if (!identity) return std::unexpected(std::move(identity.error()));

  // Everything the child touches is built now: after fork only async-signal-safe calls.
  const ExecPlan plan(options.program, options.args,
                      build_child_environment(environ, window_id, *identity, options.extra_environment));

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected(os_error_text(errno));
  UniqueFd report_read(pipe_fds[0]);
  UniqueFd report_write(pipe_fds[1]);

  ChildSetup setup{};
  setup.plan = &plan;
  setup.working_directory = options.working_directory ? options.working_directory->c_str() : nullptr;
  setup.slave_fd = pair->slave.get();
  setup.report_fd = report_write.get();
  const long open_max = ::sysconf(_SC_OPEN_MAX);
  setup.max_fd = open_max > 0 && open_max < (1L << 20) ? static_cast<int>(open_max) : (1 << 16);
  ::sigemptyset(&setup.empty_mask);

  const pid_t pid = ::fork();
  if (pid < 0) return std::unexpected(os_error_text(errno));
  if (pid == 0) run_child(setup);

  PtyChild child(pid);
  report_write.reset();
  const auto report = read_report(report_read.get());
  // On a broken report `child` is hung up and reaped on the way out.
  if (!report) return std::unexpected(os_error_text(report.error()));
  if (*report) {
    child.reap();  // it exits right after reporting
    return std::unexpected(describe_failure(**report, options.program));
  }

  const int flags = ::fcntl(pair->master.get(), F_GETFL);
  if (flags < 0 || ::fcntl(pair->master.get(), F_SETFL, flags | O_NONBLOCK) < 0)
    return std::unexpected(os_error_text(errno));  // `child` is hung up and reaped on the way out
  pair->slave.reset();
  return PtyProcess(std::move(pair->master), std::move(child));
}

}  // namespace velmo::backend
