#pragma once
// Sole owner of a child process: destroying it hangs the child up, waits a
// bounded time for it to end, kills it if it is still there, and reaps it, so
// no zombie outlives its owner and no hung-up-proof shell blocks the caller.
// The wait after the kill is bounded too: a child that the kernel holds past
// it (stuck in an uninterruptible call) is given up, and stays a zombie once
// it ends.

#include <sys/types.h>

#include <chrono>
#include <utility>

namespace velmo::backend {

class PtyChild {
 public:
  // How long a hung-up child gets to end before it is killed.
  static constexpr std::chrono::milliseconds kHangupGrace{2000};
  // How long a killed child gets to be reaped before it is given up.
  static constexpr std::chrono::milliseconds kKillGrace{2000};

  PtyChild() = default;
  explicit PtyChild(pid_t pid) noexcept : pid_(pid) {}
  ~PtyChild() { end(); }
  PtyChild(PtyChild&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  PtyChild& operator=(PtyChild&& other) noexcept {
    if (this != &other) {
      end();
      pid_ = std::exchange(other.pid_, -1);
    }
    return *this;
  }
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  pid_t pid() const noexcept { return pid_; }

  // SIGHUP to the process itself (not its group), up to kHangupGrace for it to
  // end, then SIGKILL and up to kKillGrace for it to be reaped. Does nothing
  // when there is no child.
  void end() noexcept;

  // Waits for a child that is about to exit on its own and reaps it.
  void reap() noexcept;

 private:
  pid_t pid_ = -1;
};

}  // namespace velmo::backend
