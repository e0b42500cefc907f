#include "audit/audit.hpp"

#include "audit/audit_line.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>

namespace velmo::audit {
namespace {

std::string os_error(int error) { return fmt::format("{} (os error {})", std::strerror(error), error); }

void create_parent_directories(std::string_view path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (parent.empty()) return;
  std::error_code ignored;
  std::filesystem::create_directories(parent, ignored);
}

// Writes all of `bytes`, retrying short and interrupted writes.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (n == 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::expected<std::unique_ptr<AuditLogger>, std::string> AuditLogger::open(std::string_view path) {
  create_parent_directories(path);
  const std::string path_text(path);
  const int fd = ::open(path_text.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(fmt::format("Failed to open audit log: {}", os_error(errno)));
  return std::unique_ptr<AuditLogger>(new AuditLogger(fd));
}

AuditLogger::~AuditLogger() { ::close(fd_); }

void AuditLogger::log_event(std::string_view event, std::string_view details) noexcept {
  try {
    const std::string line = format_line(format_timestamp(std::chrono::system_clock::now()), event, details);
    // One write per line under the mutex: lines from several threads never mix.
    std::lock_guard lock(mutex_);
    write_all(fd_, line);
  } catch (...) {
    // Out of memory: the event is dropped, as a write error would be.
  }
}

}  // namespace velmo::audit
