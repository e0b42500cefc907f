#include "backend/docker/buffered_reader.hpp"

#include "backend/docker/engine_socket.hpp"
#include "backend/io_error.hpp"
#include "base/utf8.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace velmo::backend::docker {
namespace {

constexpr std::string_view kEndOfStream = "failed to fill whole buffer";
constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

std::unexpected<std::string> cause(std::string_view text) { return std::unexpected(std::string(text)); }

}  // namespace

std::expected<bool, std::string> BufferedReader::fill() {
  if (begin_ < end_) return true;
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
    if (n >= 0) {
      begin_ = 0;
      end_ = static_cast<std::size_t>(n);
      return n > 0;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return std::unexpected(os_error_text(errno));
    if (auto ready = wait_ready(fd_, POLLIN, deadline_); !ready) return std::unexpected(std::move(ready.error()));
  }
}

std::expected<std::string, std::string> BufferedReader::read_line() {
  try {
    return read_line_unguarded();
  } catch (const std::bad_alloc&) {
    return cause(kOutOfMemory);
  }
}

std::expected<std::string, std::string> BufferedReader::read_exact(std::uint64_t count) {
  try {
    return read_exact_unguarded(count);
  } catch (const std::bad_alloc&) {
    return cause(kOutOfMemory);
  }
}

std::expected<std::string, std::string> BufferedReader::read_line_unguarded() {
  std::string line;
  for (;;) {
    auto more = fill();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    const char* start = buffer_.data() + begin_;
    const char* stop = buffer_.data() + end_;
    const char* newline = std::find(start, stop, '\n');
    const bool found = newline != stop;
    const char* take_to = found ? newline + 1 : stop;
    const auto taking = static_cast<std::size_t>(take_to - start);
    if (taking > left_) return cause(kTooLarge);
    line.append(start, take_to);
    begin_ += taking;
    left_ -= taking;
    if (found) break;
  }
  if (!base::is_valid_utf8(line)) return cause(kNotUtf8);
  return line;
}

std::expected<std::string, std::string> BufferedReader::read_exact_unguarded(std::uint64_t count) {
  if (count > left_) return cause(kTooLarge);
  left_ -= count;
  std::string out;
  out.reserve(static_cast<std::size_t>(count));  // touched only as bytes arrive
  while (out.size() < count) {
    auto more = fill();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return cause(kEndOfStream);
    const std::size_t taking = std::min<std::size_t>(static_cast<std::size_t>(count) - out.size(), end_ - begin_);
    out.append(buffer_.data() + begin_, taking);
    begin_ += taking;
  }
  return out;
}

}  // namespace velmo::backend::docker
