/*
 * Copies Java strings to UTF-8 and hands them to the shared audit logger. nativeInitAudit has to
 * come first for events to be kept.
 */
#include "audit/audit_slot.hpp"
#include "lib/guard.hpp"
#include "lib/java_string.hpp"
#include "lib/natives.hpp"

namespace velmo::lib {
namespace {

void log_event(JNIEnv* env, jstring event, jstring details) {
  const auto event_text = read_java_string(env, event);
  // An event is logged only when both strings can be read, so a null `details` drops it too.
  if (!event_text) return;
  const auto details_text = read_java_string(env, details);
  if (!details_text) return;
  // Before the slot is filled, events are dropped.
  if (audit::AuditLogger* logger = audit::audit_logger()) logger->log_event(*event_text, *details_text);
}

}  // namespace

void nativeInitAudit(JNIEnv* env, jclass, jstring path) noexcept {
  guarded([&] {
    const auto path_text = read_java_string(env, path);
    if (!path_text) return;
    audit::init_audit(*path_text);
  });
}

// The handle is ignored: the event is logged exactly as by nativeAuditEventGlobal, with no mark of
// its session.
void nativeAuditEvent(JNIEnv* env, jclass, jlong, jstring event, jstring details) noexcept {
  guarded([&] { log_event(env, event, details); });
}

void nativeAuditEventGlobal(JNIEnv* env, jclass, jstring event, jstring details) noexcept {
  guarded([&] { log_event(env, event, details); });
}

}  // namespace velmo::lib
