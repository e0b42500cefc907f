#include "backend/pty/pty_spawner.hpp"

#include "backend/io_error.hpp"
#include "backend/pty/pty_child_setup.hpp"
#include "backend/pty/pty_exec_plan.hpp"
#include "backend/pty/pty_vfork.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fmt/format.h>

extern char** environ;

namespace velmo::backend {
namespace {

VELMO_CHILD_SIDE int child_entry(void* setup) noexcept { run_child(*static_cast<const ChildSetup*>(setup)); }

std::string describe_failure(const ChildReport& report, const std::string& program) {
  if (report.stage == ChildStage::exec)
    return fmt::format("Failed to spawn command '{}': {}", program, os_error_text(report.error));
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

  // Everything the child touches is built now: it shares our memory and only reads it.
  const ExecPlan plan(options.program, options.args,
                      build_child_environment(environ, window_id, *identity, options.extra_environment));

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected(os_error_text(errno));
  base::UniqueFd report_read(pipe_fds[0]);
  base::UniqueFd report_write(pipe_fds[1]);

  ChildSetup setup{};
  setup.plan = &plan;
  setup.working_directory = options.working_directory ? options.working_directory->c_str() : nullptr;
  setup.slave_fd = pair->slave.get();
  setup.report_fd = report_write.get();
  const long open_max = ::sysconf(_SC_OPEN_MAX);
  setup.max_fd = open_max > 0 && open_max < (1L << 20) ? static_cast<int>(open_max) : (1 << 16);

  // Returns once the child has exec'd or given up, so its report is complete.
  const auto pid = vfork_with_stack(&child_entry, &setup);
  if (!pid) return std::unexpected(os_error_text(pid.error()));

  PtyChild child(*pid);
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
