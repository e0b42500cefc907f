/*
 * Carries one request to the engine over a fresh connection and turns the reply into either body
 * text or an error string. engine_exchange connects, sends, then hands the descriptor to
 * read_http_response, which runs the parser under a guard for failed allocations; docker_post only
 * picks the request form and takes the same path. The parser consumes the stream strictly in
 * order, status line, headers, then body, because a single BufferedReader holds the position.
 */
#include "backend/docker/http_exchange.hpp"

#include "backend/docker/buffered_reader.hpp"
#include "backend/docker/engine_socket.hpp"
#include "backend/docker/requests.hpp"
#include "backend/docker/utf8_text.hpp"
#include "base/parse_unsigned.hpp"
#include "base/utf8.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <new>

namespace velmo::backend::docker {
namespace {

constexpr std::string_view kContentLength = "Content-Length:";

std::unexpected<std::string> fail(std::string_view what, std::string_view cause) {
  return std::unexpected(fmt::format("{}: {}", what, cause));
}

// "HTTP/1.1 404 Not Found" splits into four words and the second gives 404. A line with fewer than
// two words or an unreadable number gives 0, which read_response does not count as an error
// status.
std::uint16_t status_code(std::string_view line) {
  const auto words = split_white_space(line);
  if (words.size() < 2) return 0;
  return base::parse_decimal_u16(words[1]).value_or(0);
}

// Each round takes a hexadecimal size line, that many bytes, then two more bytes: the line "1a" is
// followed by 26 bytes of data. Size 0 returns at once and leaves whatever follows unread, which
// does no harm as engine_exchange uses a connection for one reply only.
Result<std::string> read_chunked_body(BufferedReader& reader) {
  std::string body;
  for (;;) {
    auto line = reader.read_line();
    if (!line) return fail("Failed to read chunk size", line.error());
    // An empty line, an extension or anything unreadable ends the body.
    const auto size = base::parse_hex_u64(trim_white_space(*line));
    if (!size || *size == 0) return body;
    auto chunk = reader.read_exact(*size);
    if (!chunk) return fail("Failed to read chunk", chunk.error());
    // Appending allocates separately from the reader, so its failure is caught here and reported
    // as a chunk error.
    try {
      body += *chunk;
    } catch (const std::bad_alloc&) {
      return fail("Failed to read chunk", kOutOfMemory);
    }
    // The chunk's line end, whatever it holds.
    (void)reader.read_exact(2);
  }
}

Result<std::string> read_response(int fd, const Deadline& deadline) {
  BufferedReader reader(fd, deadline);

  auto status_line = reader.read_line();
  if (!status_line) return fail("Failed to read response", status_line.error());
  const std::uint16_t status = status_code(*status_line);

  // With neither header present these defaults stand: no body is read and the text is empty,
  // rather than waiting for bytes that may not come.
  std::uint64_t content_length = 0;
  bool chunked = false;
  for (;;) {
    auto line = reader.read_line();
    if (!line) return fail("Failed to read header", line.error());
    const std::string_view header = trim_white_space(*line);
    if (header.empty()) break;
    if (header.starts_with(kContentLength))
      content_length = base::parse_decimal_u64(trim_white_space(header.substr(kContentLength.size()))).value_or(0);
    if (header.find("chunked") != std::string_view::npos) chunked = true;
  }

  std::string raw;
  // Chunked framing wins when both headers are present; the length is then ignored.
  if (chunked) {
    auto body = read_chunked_body(reader);
    // The error already carries its own prefix, so it is passed on without another.
    if (!body) return std::unexpected(std::move(body.error()));
    raw = std::move(*body);
  } else if (content_length > 0) {
    auto body = reader.read_exact(content_length);
    if (!body) return fail("Failed to read body", body.error());
    raw = std::move(*body);
  }

  // Cleaned before the status test because the body also becomes part of the error text, where it
  // carries the engine's explanation.
  std::string text = base::sanitize_utf8(raw);
  if (status > 399) return std::unexpected(fmt::format("Docker API error {}: {}", status, text));
  return text;
}

}  // namespace

Result<std::string> read_http_response(int fd, const Deadline& deadline) {
  // The reader turns a failed allocation of what it reads into an error;
  // this catches the rest (decoding a body of up to the limit).
  try {
    return read_response(fd, deadline);
  } catch (const std::bad_alloc&) {
    return fail("Failed to read response", kOutOfMemory);
  }
}

Result<std::string> engine_exchange(std::string_view socket_path, std::string_view request,
                                    const Deadline& deadline) {
  auto connection = connect_engine(socket_path, deadline);
  if (!connection) return fail("Failed to connect to Docker socket", connection.error());
  // `connection` must stay in scope until the reply is read, since sending and reading both work
  // on the descriptor it holds.
  if (auto written = send_request(connection->get(), request, deadline); !written)
    return fail("Failed to write request", written.error());
  return read_http_response(connection->get(), deadline);
}

Result<std::string> docker_post(std::string_view socket_path, std::string_view path,
                                std::optional<std::string_view> body, const Deadline& deadline) {
  // Presence decides, not length: a body that is present but empty still takes the JSON form.
  const std::string request = body ? json_post_request(path, *body) : empty_post_request(path);
  return engine_exchange(socket_path, request, deadline);
}

}  // namespace velmo::backend::docker
