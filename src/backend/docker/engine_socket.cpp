/*
 * Opens the engine's Unix socket, optionally bounds its receives, and writes complete requests to
 * it. A caller that wants a timeout must set it before it starts reading. Connecting and setting
 * the timeout report plain cause texts, while sending reports an error that carries the progress
 * made.
 */
#include "backend/docker/engine_socket.hpp"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

namespace velmo::backend::docker {

std::expected<UniqueFd, std::string> connect_engine(std::string_view socket_path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Equality is refused too, which keeps one zero byte of the cleared address as the path's
  // terminator.
  if (socket_path.size() >= sizeof address.sun_path) return std::unexpected(os_error_text(ENAMETOOLONG));
  std::memcpy(address.sun_path, socket_path.data(), socket_path.size());

  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::unexpected(os_error_text(errno));
  int rc;
  do {
    rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return std::unexpected(os_error_text(errno));
  return fd;
}

std::expected<void, std::string> set_receive_timeout(int fd, std::chrono::milliseconds timeout) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(seconds.count());
  // The remainder below a second goes into microseconds: 1500 ms becomes 1 s and 500000 us. A
  // timeout of zero would make receives wait without limit.
  tv.tv_usec = static_cast<suseconds_t>(std::chrono::microseconds(timeout - seconds).count());
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) < 0)
    return std::unexpected(os_error_text(errno));
  return {};
}

IoResult<void> send_all(int fd, std::string_view bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error; without it, SIGPIPE would by default
    // end the process.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n == 0) {
      IoError e;
      e.kind = IoErrorKind::write_zero;
      e.bytes_written = sent;
      return std::unexpected(e);
    } else if (errno != EINTR) {
      // On a non-blocking socket this can be would-block after a partial send, so a caller that
      // resumes must skip the first `sent` bytes.
      return std::unexpected(IoError::from_errno(errno, sent));
    }
  }
  return {};
}

}  // namespace velmo::backend::docker
