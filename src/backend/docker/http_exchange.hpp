#pragma once
// One request, one response, one connection per exchange with the engine.
// The exchange's deadline covers the connect, the request and the whole
// response; a response holds at most 64 MiB, headers and body together.

#include "backend/backend.hpp"
#include "backend/docker/deadline.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace velmo::backend::docker {

// Reads one response from a connection on which a request was just written.
// The body (lossily decoded UTF-8) or an error text; status codes above 399
// give "Docker API error {}: {}".
Result<std::string> read_http_response(int fd, const Deadline& deadline);

// POSTs to `path` on a new connection: the empty form without a body, the
// JSON form with one.
Result<std::string> docker_post(std::string_view socket_path, std::string_view path,
                                std::optional<std::string_view> body, const Deadline& deadline);

// Writes `request` on a new connection and reads its response.
Result<std::string> engine_exchange(std::string_view socket_path, std::string_view request,
                                    const Deadline& deadline);

}  // namespace velmo::backend::docker
