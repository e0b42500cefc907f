#pragma once
// Starts a program on a new pseudo-terminal and owns what that leaves: the
// master side (non-blocking, close-on-exec) and the child process. No signal
// handler is installed in the host; the child is reaped by the release.

#include "backend/pty/pty_child.hpp"
#include "backend/pty/pty_environment.hpp"
#include "backend/pty/pty_pair.hpp"
#include "base/unique_fd.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace velmo::backend {

struct SpawnOptions {
  std::string program;             // looked up along PATH when it has no slash
  std::vector<std::string> args;   // after argument zero, which is `program`
  std::optional<std::string> working_directory;  // entered when possible
  EnvironmentChanges extra_environment;
};

// A running program on its pseudo-terminal. Destroying it hangs the program
// up, reaps it (killing it after a bounded wait), then closes the master.
class PtyProcess {
 public:
  PtyProcess(base::UniqueFd master, PtyChild child) noexcept
      : master_(std::move(master)), child_(std::move(child)) {}
  ~PtyProcess() { release(); }
  PtyProcess(PtyProcess&& other) noexcept = default;
  PtyProcess& operator=(PtyProcess&& other) noexcept {
    if (this != &other) {
      release();
      master_ = std::move(other.master_);
      child_ = std::move(other.child_);
    }
    return *this;
  }

  int master() const noexcept { return master_.get(); }
  pid_t pid() const noexcept { return child_.pid(); }

  // The kernel signals SIGWINCH to the foreground group when the size changes.
  // Returns 0 or the errno of the refusal.
  int resize(const PtyWindowSize& size) noexcept { return apply_window_size(master_.get(), size); }

 private:
  // The master stays open while the child is waited for.
  void release() noexcept {
    child_.end();
    master_.reset();
  }

  base::UniqueFd master_;
  PtyChild child_;
};

// Errors: "pw not found", "getpwuid_r failed", "Failed to spawn command
// '{program}': {description}", or "{} (os error {})" for the other system
// calls. A failed spawn leaves no descriptor and no child behind.
std::expected<PtyProcess, std::string> spawn_pty(const SpawnOptions& options, const PtyWindowSize& size,
                                                 std::uint64_t window_id);

}  // namespace velmo::backend
