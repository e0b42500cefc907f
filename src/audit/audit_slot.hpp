#pragma once
// The process's one audit logger: empty at load, filled once, never emptied.

#include "audit/audit.hpp"

#include <string_view>

namespace velmo::audit {

// Opens `path` and, if the slot is still empty, keeps the logger in it;
// otherwise the new logger is closed again. Logs
// "[Velmo] Failed to init audit log: {}" or "[Velmo] Audit logging initialized: {}".
void init_audit(std::string_view path) noexcept;

// The logger in the slot, or null while it is empty. Takes no lock.
AuditLogger* audit_logger() noexcept;

}  // namespace velmo::audit
