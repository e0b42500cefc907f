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
  // Fails with "Failed to open audit log: {}", also for a path holding a
  // NUL character and, at once, for a FIFO that no one reads.
  static std::expected<std::unique_ptr<AuditLogger>, std::string> open(std::string_view path);

  // Appends one line; write errors are logged and dropped. A line cut short
  // (a full disk) is removed again where the file allows, else the next
  // line starts on a fresh line. Safe from any thread.
  void log_event(std::string_view event, std::string_view details) noexcept;

  ~AuditLogger();
  AuditLogger(const AuditLogger&) = delete;
  AuditLogger& operator=(const AuditLogger&) = delete;

 private:
  explicit AuditLogger(int fd) : fd_(fd) {}
  // Under the mutex.
  void write_line(std::string& line);

  std::mutex mutex_;
  int fd_;
  bool cut_line_ = false;  // the file ends inside a line of ours
};

}  // namespace velmo::audit
