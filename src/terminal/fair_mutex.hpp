#pragma once
// A fair mutex: threads acquire it in the order they asked (FIFO tickets).
// Meets the Lockable requirements, so std::lock_guard works with it.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace velmo::terminal {

class FairMutex {
 public:
  void lock() {
    std::unique_lock guard(mutex_);
    const std::uint64_t ticket = next_ticket_++;
    turn_changed_.wait(guard, [&] { return serving_ == ticket; });
  }
  bool try_lock() {
    std::lock_guard guard(mutex_);
    if (serving_ != next_ticket_) return false;
    ++next_ticket_;
    return true;
  }
  // Threads queued behind the holder, waiting for their turn.
  std::uint64_t waiting() {
    std::lock_guard guard(mutex_);
    return next_ticket_ - serving_ - (next_ticket_ != serving_ ? 1 : 0);
  }
  void unlock() {
    {
      std::lock_guard guard(mutex_);
      ++serving_;
    }
    turn_changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable turn_changed_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
};

}  // namespace velmo::terminal
