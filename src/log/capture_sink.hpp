/*
 * Swaps itself in as the log sink, keeps a copy of each line it receives, and puts the earlier
 * sink back at the end. Nested captures must therefore be destroyed in reverse order.
 */
#pragma once
// A sink for tests: records every line and removes itself when destroyed.

#include "log/log.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace velmo::log {

struct Record {
  Level level;
  std::string target;
  std::string message;
};

class CaptureSink {
 public:
  CaptureSink() {
    previous_ = set_sink([this](Level level, std::string_view target, std::string_view message) {
      std::lock_guard lock(mutex_);
      // The views may not outlive the call, so their text is copied.
      records_.push_back({level, std::string(target), std::string(message)});
    });
  }
  ~CaptureSink() { set_sink(std::move(previous_)); }
  // The installed sink holds `this`, so the object must stay at its address.
  CaptureSink(const CaptureSink&) = delete;
  CaptureSink& operator=(const CaptureSink&) = delete;

  std::vector<Record> records() const {
    std::lock_guard lock(mutex_);
    // A copy, which the caller can read without the lock while logging goes on.
    return records_;
  }
  bool contains(Level level, std::string_view message) const {
    std::lock_guard lock(mutex_);
    for (const auto& r : records_)
      if (r.level == level && r.message == message) return true;
    return false;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Record> records_;
  Sink previous_;
};

}  // namespace velmo::log
