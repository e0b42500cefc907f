#pragma once
// Connections to the engine's Unix socket. Every wait on an exchange's
// connection ends at the exchange's deadline, the connect included.

#include "backend/docker/deadline.hpp"
#include "backend/io_error.hpp"
#include "base/unique_fd.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace velmo::backend::docker {

inline constexpr std::string_view kEngineSocket = "/var/run/docker.sock";

// A connected, close-on-exec stream socket; the error side is the cause
// text. A listener whose backlog is full holds the connect until the
// deadline, then the cause is "timed out".
std::expected<base::UniqueFd, std::string> connect_engine(std::string_view socket_path, const Deadline& deadline);

// Waits until `fd` is ready for `events` (POLLIN, POLLOUT) or the deadline
// passes ("timed out").
std::expected<void, std::string> wait_ready(int fd, short events, const Deadline& deadline);

// Sends all of a request, waiting for room until the deadline.
std::expected<void, std::string> send_request(int fd, std::string_view bytes, const Deadline& deadline);

// Sends all of `bytes` on a non-blocking stream with MSG_NOSIGNAL, repeating
// after EINTR; would-block ends it at once. A failure tells how many bytes
// went out before it.
IoResult<void> send_all(int fd, std::string_view bytes);

}  // namespace velmo::backend::docker
