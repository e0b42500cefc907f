/*
 * Builds requests as finished text: a path function inserts the id and options, a request function
 * wraps the path in a request line and header, and the result is ready to be sent unchanged. Each
 * header ends with an empty line, without which the engine would keep waiting for more of it.
 */
#include "backend/docker/requests.hpp"

#include <fmt/format.h>

namespace velmo::backend::docker {

std::string get_request(std::string_view path) {
  return fmt::format("GET {} HTTP/1.1\r\nHost: localhost\r\n\r\n", path);
}

std::string empty_post_request(std::string_view path) {
  return fmt::format("POST {} HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\n\r\n", path);
}

// Content-Length counts bytes, which is what size() returns, so non-ASCII text in the body is
// announced correctly.
std::string json_post_request(std::string_view path, std::string_view body) {
  return fmt::format(
      "POST {} HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\nContent-Length: {}\r\n\r\n{}",
      path, body.size(), body);
}

std::string upgrade_post_request(std::string_view path) {
  return fmt::format(
      "POST {} HTTP/1.1\r\nHost: localhost\r\nConnection: Upgrade\r\nUpgrade: tcp\r\n\r\n", path);
}

std::string delete_request(std::string_view path) {
  return fmt::format("DELETE {} HTTP/1.1\r\nHost: localhost\r\n\r\n", path);
}

std::string start_path(std::string_view id) { return fmt::format("/containers/{}/start", id); }

// Rows become the height and columns the width: 24 rows and 80 columns give "h=24&w=80". Swapped
// arguments would compile unnoticed, as both have the same type.
std::string resize_path(std::string_view id, std::uint16_t rows, std::uint16_t cols) {
  return fmt::format("/containers/{}/resize?h={}&w={}", id, rows, cols);
}

std::string attach_path(std::string_view id) {
  return fmt::format("/containers/{}/attach?stream=1&stdin=1&stdout=1&stderr=1", id);
}

std::string kill_path(std::string_view id) { return fmt::format("/containers/{}/kill", id); }

std::string wait_path(std::string_view id) {
  return fmt::format("/containers/{}/wait?condition=not-running", id);
}

// With force the engine removes a container even if it is still running, so removal does not
// depend on an earlier kill having worked.
std::string remove_path(std::string_view id) { return fmt::format("/containers/{}?force=true", id); }

}  // namespace velmo::backend::docker
