/*
 * Opens a two-way byte stream to a container over the engine's Unix socket. It connects, sends an
 * HTTP upgrade request, reads the response header in blocking mode under a time-out, and only then
 * makes the socket non-blocking and hands it to the caller. Each failing step ends the attempt
 * with its own message.
 */
#include "backend/docker/attach.hpp"

#include "backend/docker/buffered_reader.hpp"
#include "backend/docker/engine_socket.hpp"
#include "backend/docker/http_exchange.hpp"
#include "backend/docker/requests.hpp"
#include "backend/docker/utf8_text.hpp"

#include <fmt/format.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace velmo::backend::docker {
namespace {

std::unexpected<std::string> fail(std::string_view what, std::string_view cause) {
  return std::unexpected(fmt::format("{}: {}", what, cause));
}

// Reads the status line and skips the header; the reader goes with it.
Result<void> read_attach_response(int fd) {
  BufferedReader reader(fd);
  auto status = reader.read_line();
  if (!status) return fail("Failed to read attach response", status.error());
  // 101 means the protocol was switched, as in "HTTP/1.1 101 UPGRADED"; 200 is accepted as well.
  if (status->find("101") == std::string::npos && status->find("200") == std::string::npos)
    return fail("Attach failed", trim_white_space(*status));
  // A line that is empty once trimmed ends the header; a read error, time-out included, ends the
  // loop too.
  for (;;) {
    auto line = reader.read_line();
    if (!line) return fail("Failed to read header", line.error());
    if (trim_white_space(*line).empty()) return {};
  }
}

}  // namespace

Result<UniqueFd> attach_container(std::string_view socket_path, std::string_view id) {
  auto connection = connect_engine(socket_path);
  if (!connection) return fail("Failed to connect to Docker socket", connection.error());
  // Only the response is bounded; once non-blocking, the time-out no longer applies.
  if (auto set = set_receive_timeout(connection->get(), kExchangeTimeout); !set)
    return fail("Failed to set timeout", set.error());
  if (auto sent = send_all(connection->get(), upgrade_post_request(attach_path(id))); !sent)
    return fail("Failed to write attach request", sent.error().message());
  if (auto response = read_attach_response(connection->get()); !response)
    return std::unexpected(std::move(response.error()));
  int on = 1;
  // Must come last: on a non-blocking socket the header reads would fail whenever the response had
  // not yet arrived.
  if (::ioctl(connection->get(), FIONBIO, &on) < 0) return fail("Failed to set nonblocking", os_error_text(errno));
  return std::move(*connection);
}

}  // namespace velmo::backend::docker
