#include "audit/audit.hpp"

#include "audit/audit_line.hpp"
#include "log/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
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

struct WriteOutcome {
  std::size_t written = 0;
  int error = 0;  // errno of the failed write; 0 for one that took no byte
};

// Writes all of `bytes`, retrying short and interrupted writes.
WriteOutcome write_all(int fd, std::string_view bytes) {
  WriteOutcome outcome;
  while (outcome.written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + outcome.written, bytes.size() - outcome.written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      outcome.error = n < 0 ? errno : 0;
      return outcome;
    }
    outcome.written += static_cast<std::size_t>(n);
  }
  return outcome;
}

// Cuts the last `count` bytes off the file again, when they are still its
// end (no other process has appended since) and it is a file that can be cut.
bool remove_tail(int fd, std::size_t count) {
  const off_t end = ::lseek(fd, 0, SEEK_CUR);
  struct stat info {};
  if (end < static_cast<off_t>(count) || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != end)
    return false;
  return ::ftruncate(fd, end - static_cast<off_t>(count)) == 0;
}

}  // namespace

std::expected<std::unique_ptr<AuditLogger>, std::string> AuditLogger::open(std::string_view path) {
  // The system would see only the text before the NUL: another file.
  if (path.find('\0') != std::string_view::npos)
    return std::unexpected("Failed to open audit log: path contains a NUL character");
  create_parent_directories(path);
  const std::string path_text(path);
  // Non-blocking, so that a FIFO without a reader fails at once instead of
  // waiting for one on the caller's thread.
  const int fd = ::open(path_text.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return std::unexpected(fmt::format("Failed to open audit log: {}", os_error(errno)));
  auto logger = std::unique_ptr<AuditLogger>(new AuditLogger(fd));
  // Writes wait for room as before.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0)
    return std::unexpected(fmt::format("Failed to open audit log: {}", os_error(errno)));
  return logger;
}

AuditLogger::~AuditLogger() { ::close(fd_); }

void AuditLogger::log_event(std::string_view event, std::string_view details) noexcept {
  try {
    std::string line = format_line(format_timestamp(std::chrono::system_clock::now()), event, details);
    // One write per line under the mutex: lines from several threads never mix.
    std::lock_guard lock(mutex_);
    write_line(line);
  } catch (...) {
    // Out of memory: the event is dropped, as a write error would be.
  }
}

void AuditLogger::write_line(std::string& line) {
  if (cut_line_) line.insert(line.begin(), '\n');
  const WriteOutcome outcome = write_all(fd_, line);
  if (outcome.written == line.size()) {
    cut_line_ = false;
    return;
  }
  log::error(log::kTarget, "Failed to write audit log: {}",
             outcome.error != 0 ? os_error(outcome.error) : std::string("failed to write whole buffer"));
  // Part of the line went out (a full disk): take it back, or else make
  // the next line start on a line of its own, so no line joins it.
  if (outcome.written == 0 || remove_tail(fd_, outcome.written)) return;
  cut_line_ = line[outcome.written - 1] != '\n';
}

}  // namespace velmo::audit
