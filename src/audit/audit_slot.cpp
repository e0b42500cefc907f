#include "audit/audit_slot.hpp"

#include "log/log.hpp"

#include <atomic>
#include <mutex>

namespace velmo::audit {
namespace {

// The slot owns its logger until the process ends; it is never freed, so a
// thread that has just read the pointer can always use it.
std::atomic<AuditLogger*> slot{nullptr};
std::mutex fill_mutex;

void fill(std::unique_ptr<AuditLogger> logger) {
  std::lock_guard lock(fill_mutex);
  if (slot.load(std::memory_order_acquire) == nullptr) slot.store(logger.release(), std::memory_order_release);
}

}  // namespace

void init_audit(std::string_view path) noexcept {
  try {
    auto logger = AuditLogger::open(path);
    if (!logger) {
      log::error(log::kTarget, "[Velmo] Failed to init audit log: {}", logger.error());
      return;
    }
    fill(std::move(*logger));
    log::info(log::kTarget, "[Velmo] Audit logging initialized: {}", path);
  } catch (...) {
    // Out of memory while opening: the slot stays as it was.
  }
}

AuditLogger* audit_logger() noexcept { return slot.load(std::memory_order_acquire); }

}  // namespace velmo::audit
