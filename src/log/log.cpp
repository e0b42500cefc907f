/*
 * Holds one process-wide sink behind a mutex, with an atomic flag beside it so that callers can
 * skip formatting while none is installed.
 */
#include "log/log.hpp"

#include <atomic>
#include <memory>
#include <mutex>

namespace velmo::log {
namespace {

struct SinkSlot {
  std::mutex mutex;
  std::shared_ptr<const Sink> sink;
  std::atomic<bool> installed{false};
};

SinkSlot& slot() {
  static SinkSlot instance;
  return instance;
}

}  // namespace

Sink set_sink(Sink sink) {
  auto& s = slot();
  std::shared_ptr<const Sink> next;
  if (sink) next = std::make_shared<const Sink>(std::move(sink));
  std::lock_guard lock(s.mutex);
  Sink previous = s.sink ? *s.sink : Sink{};
  s.sink = std::move(next);
  s.installed.store(s.sink != nullptr, std::memory_order_release);
  return previous;
}

bool enabled() noexcept { return slot().installed.load(std::memory_order_acquire); }

void write(Level level, std::string_view target, std::string_view message) noexcept {
  auto& s = slot();
  std::shared_ptr<const Sink> sink;
  {
    std::lock_guard lock(s.mutex);
    // The copied pointer keeps the sink alive once the lock is dropped, so a running sink may
    // itself log or call set_sink without deadlock.
    sink = s.sink;
  }
  if (!sink) return;
  try {
    (*sink)(level, target, message);
  } catch (...) {
  }
}

}  // namespace velmo::log
