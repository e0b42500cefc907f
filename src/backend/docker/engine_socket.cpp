#include "backend/docker/engine_socket.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velmo::backend::docker {
namespace {

// A blocking connect on a Unix socket waits for room in the listener's
// backlog for at most the send time-out, then fails with EAGAIN. The kernel
// keeps long time-outs only coarsely, so the wait goes in short steps.
constexpr std::chrono::milliseconds kConnectStep{200};

bool set_send_timeout(int fd, std::chrono::milliseconds timeout) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(seconds.count());
  tv.tv_usec = static_cast<suseconds_t>(std::chrono::microseconds(timeout - seconds).count());
  return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

}  // namespace

std::expected<base::UniqueFd, std::string> connect_engine(std::string_view socket_path, const Deadline& deadline) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket_path.size() >= sizeof address.sun_path) return std::unexpected(os_error_text(ENAMETOOLONG));
  std::memcpy(address.sun_path, socket_path.data(), socket_path.size());

  base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::unexpected(os_error_text(errno));
  for (;;) {
    const auto left = deadline.left();
    if (left.count() == 0) return std::unexpected(std::string(kTimedOut));
    if (!set_send_timeout(fd.get(), std::min(left, kConnectStep))) return std::unexpected(os_error_text(errno));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
    const int err = errno;
    if (err == EISCONN) return fd;  // an interrupted attempt that completed after all
    if (err != EINTR && err != EAGAIN) return std::unexpected(os_error_text(err));
  }
}

std::expected<void, std::string> wait_ready(int fd, short events, const Deadline& deadline) {
  for (;;) {
    const auto left = deadline.left();
    if (left.count() == 0) return std::unexpected(std::string(kTimedOut));
    pollfd p{fd, events, 0};
    const int rc = ::poll(&p, 1, static_cast<int>(left.count()));
    if (rc > 0) return {};  // ready, or an error or hang-up that the next call reports
    if (rc < 0 && errno != EINTR) return std::unexpected(os_error_text(errno));
  }
}

std::expected<void, std::string> send_request(int fd, std::string_view bytes, const Deadline& deadline) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n == 0) {
      return std::unexpected(IoError{.kind = IoErrorKind::write_zero}.message());
    } else if (errno == EAGAIN) {
      if (auto ready = wait_ready(fd, POLLOUT, deadline); !ready) return ready;
    } else if (errno != EINTR) {
      return std::unexpected(os_error_text(errno));
    }
  }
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
