#include "backend/docker/attach.hpp"

#include "backend/docker/buffered_reader.hpp"
#include "backend/docker/engine_socket.hpp"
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

// Reads the status line and skips the header; returns what the reader took
// in beyond it.
Result<std::string> read_attach_response(int fd, const Deadline& deadline) {
  BufferedReader reader(fd, deadline);
  auto status = reader.read_line();
  if (!status) return fail("Failed to read attach response", status.error());
  if (status->find("101") == std::string::npos && status->find("200") == std::string::npos)
    return fail("Attach failed", trim_white_space(*status));
  for (;;) {
    auto line = reader.read_line();
    if (!line) return fail("Failed to read header", line.error());
    if (trim_white_space(*line).empty()) return std::string(reader.buffered());
  }
}

}  // namespace

Result<AttachedStream> attach_container(std::string_view socket_path, std::string_view id, const Deadline& deadline) {
  auto connection = connect_engine(socket_path, deadline);
  if (!connection) return fail("Failed to connect to Docker socket", connection.error());
  if (auto sent = send_request(connection->get(), upgrade_post_request(attach_path(id)), deadline); !sent)
    return fail("Failed to write attach request", sent.error());
  auto early_output = read_attach_response(connection->get(), deadline);
  if (!early_output) return std::unexpected(std::move(early_output.error()));
  int on = 1;
  if (::ioctl(connection->get(), FIONBIO, &on) < 0) return fail("Failed to set nonblocking", os_error_text(errno));
  return AttachedStream{std::move(*connection), std::move(*early_output)};
}

}  // namespace velmo::backend::docker
