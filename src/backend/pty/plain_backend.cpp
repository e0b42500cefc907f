/*
 * Starts a shell on a new pseudo-terminal and moves bytes between it and the caller. The factory
 * settles program, directory, environment and window size, spawns the process and moves it into a
 * PlainBackend, which owns it from then on. The first read switches the master to non-blocking
 * mode, and writes use the same descriptor, so callers must expect would-block from both. End of
 * stream, a hard read error or kill clears alive_; a failed write leaves it as it is.
 */
#include "backend/pty/plain_backend.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace velmo::backend {
namespace {

constexpr std::string_view kDefaultShell = "/bin/zsh";
constexpr std::uint16_t kResizeCellWidth = 8;
constexpr std::uint16_t kResizeCellHeight = 16;

std::string choose_program(const BackendConfig& config) {
  if (!config.shell.empty()) return config.shell;
  if (const char* shell = utf8_environment_value("SHELL")) return shell;  // an empty value too
  return std::string(kDefaultShell);
}

std::optional<std::string> choose_working_directory(const BackendConfig& config) {
  if (!config.working_directory.empty()) return config.working_directory;
  // The error_code overload reports a vanished or unreadable directory through `ec` instead of
  // throwing.
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return std::nullopt;  // the child keeps the directory it inherits
  return cwd.string();
}

// stat follows symbolic links, so a dangling link counts as absent.
bool exists(const char* path) {
  struct stat st{};
  return ::stat(path, &st) == 0;
}

}  // namespace

// The bounds are tested before the cast because converting an out-of-range float to an integer is
// undefined. A font size of 14 gives a cell of 8 (from 8.4) by 19 (from 19.6).
std::uint16_t saturate_to_u16(float pixels) noexcept {
  if (!(pixels > 0.0f)) return 0;  // NaN and negatives
  if (pixels >= 65535.0f) return 65535;
  return static_cast<std::uint16_t>(pixels);
}

PtyWindowSize start_window_size(const BackendConfig& config) noexcept {
  return PtyWindowSize{
      .rows = config.rows,
      .cols = config.cols,
      .cell_width = saturate_to_u16(config.font_size * 0.6f),
      .cell_height = saturate_to_u16(config.font_size * 1.4f),
  };
}

Result<std::unique_ptr<Backend>> PlainBackendFactory::create(const BackendConfig& config) const {
  SpawnOptions options{
      .program = choose_program(config),
      .args = {},
      .working_directory = choose_working_directory(config),
      .extra_environment = {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}},
  };
  auto pty = spawn_pty(options, start_window_size(config), 0);
  if (!pty) return std::unexpected("Failed to create PTY: " + pty.error());
  return std::make_unique<PlainBackend>(std::move(*pty));
}

Result<bool> PlainBackendFactory::is_available() const {
  return exists("/bin/bash") || exists("/bin/zsh");
}

IoResult<std::size_t> PlainBackend::read(std::span<std::uint8_t> buffer) {
  const int fd = pty_.master();
  // Checked on each read, but set only when missing; or-ing into the current flags keeps the
  // others. Without it, a read from a quiet shell would block the calling thread.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) (void)::fcntl(fd, F_SETFL, flags | O_NONBLOCK);

  const ssize_t n = ::read(fd, buffer.data(), buffer.size());
  if (n > 0) return static_cast<std::size_t>(n);
  // errno means something only after a failed call, so a return of 0 must not look at it.
  const int err = n == 0 ? 0 : errno;
  if (n == 0 || err == EIO) {  // EIO: the slave side has closed for good
    alive_ = false;
    return 0;
  }
  IoError error = IoError::from_errno(err);
  // Would-block only says that there is no output yet, so the session stays alive.
  if (!error.would_block()) alive_ = false;
  return std::unexpected(error);
}

IoResult<void> PlainBackend::write(std::span<const std::uint8_t> bytes) {
  // Counts accepted bytes across partial writes and travels with the error: if 6 of 10 bytes go
  // through before EAGAIN, bytes_written is 6 and the caller still holds the last 4 to send. An
  // interrupted call is retried from the same offset.
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(pty_.master(), bytes.data() + written, bytes.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
    } else if (n == 0) {
      return std::unexpected(IoError{.kind = IoErrorKind::write_zero, .os_error = 0, .bytes_written = written});
    } else if (errno != EINTR) {
      return std::unexpected(IoError::from_errno(errno, written));
    }
  }
  return {};
}

Result<void> PlainBackend::resize(std::uint16_t cols, std::uint16_t rows) {
  // A refused size change leaves the old size; the shell keeps working.
  (void)pty_.resize(PtyWindowSize{
      .rows = rows, .cols = cols, .cell_width = kResizeCellWidth, .cell_height = kResizeCellHeight});
  return {};
}

Result<void> PlainBackend::kill() {
  alive_ = false;
  return {};
}

}  // namespace velmo::backend
