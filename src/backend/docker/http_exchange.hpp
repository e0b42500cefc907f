#pragma once
// One request, one response, one connection per exchange with the engine.

#include "backend/backend.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace velmo::backend::docker {

// No engine exchange of ours waits longer than this for a byte: starting a
// container can take seconds, a hung engine must not hold the game forever.
inline constexpr std::chrono::milliseconds kExchangeTimeout{30000};

// Reads one response from a connection on which a request was just written.
// The body (lossily decoded UTF-8) or an error text; status codes above 399
// give "Docker API error {}: {}".
Result<std::string> read_http_response(int fd);

// POSTs to `path` on a new connection: the empty form without a body, the
// JSON form with one. Every receive waits at most `timeout`.
Result<std::string> docker_post(std::string_view socket_path, std::string_view path,
                                std::optional<std::string_view> body,
                                std::chrono::milliseconds timeout = kExchangeTimeout);

// Writes `request` on a new connection and reads its response. With a
// timeout, the connection gets that receive time-out before the write.
Result<std::string> engine_exchange(std::string_view socket_path, std::string_view request,
                                    std::optional<std::chrono::milliseconds> timeout);

}  // namespace velmo::backend::docker
