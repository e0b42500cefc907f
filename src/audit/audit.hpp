#pragma once
// The audit log: an append-only file of JSON lines, one per event.

#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace velmo::audit {

class AuditLogger {
 public:
  // Creates the path's missing directories (errors ignored), then opens the
  // file for appending, creating it with mode 0666 before the umask.
  // Fails with "Failed to open audit log: {}".
  static std::expected<std::unique_ptr<AuditLogger>, std::string> open(std::string_view path);

  // Appends one line; write errors are dropped. Safe from any thread.
  void log_event(std::string_view event, std::string_view details) noexcept;

  ~AuditLogger();
  AuditLogger(const AuditLogger&) = delete;
  AuditLogger& operator=(const AuditLogger&) = delete;

 private:
  explicit AuditLogger(int fd) : fd_(fd) {}
  std::mutex mutex_;
  int fd_;
};

}  // namespace velmo::audit
