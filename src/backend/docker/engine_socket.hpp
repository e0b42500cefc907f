#pragma once
// Connections to the engine's Unix socket.

#include "backend/io_error.hpp"
#include "backend/unique_fd.hpp"

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace velmo::backend::docker {

inline constexpr std::string_view kEngineSocket = "/var/run/docker.sock";

// A connected, close-on-exec stream socket; the error side is the cause text.
std::expected<UniqueFd, std::string> connect_engine(std::string_view socket_path);

// SO_RCVTIMEO: a receive that waits longer fails with EAGAIN.
std::expected<void, std::string> set_receive_timeout(int fd, std::chrono::milliseconds timeout);

// Sends all of `bytes` with MSG_NOSIGNAL, repeating after EINTR. A failure
// tells how many bytes went out before it.
IoResult<void> send_all(int fd, std::string_view bytes);

}  // namespace velmo::backend::docker
