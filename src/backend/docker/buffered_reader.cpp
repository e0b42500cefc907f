/*
 * Serves bytes from the window between begin_ and end_ of the buffer, which belongs to this reader
 * alone. Line reads refill that window through fill() when it runs empty; counted reads drain it
 * first and then receive straight into the result. Both move the same cursors, so a caller can
 * read header lines and then a body without losing bytes received together with the header. A
 * second reader on the same descriptor would miss whatever this one has already buffered.
 */
#include "backend/docker/buffered_reader.hpp"

#include "backend/docker/utf8_text.hpp"
#include "backend/io_error.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace velmo::backend::docker {
namespace {

constexpr std::string_view kEndOfStream = "failed to fill whole buffer";
constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

// A body up to this size is allocated in full before it is read. Beyond it
// the buffer grows as bytes arrive, so an engine announcing more than it
// sends cannot make us reserve it.
constexpr std::uint64_t kUpFrontLimit = std::uint64_t{64} << 20;
constexpr std::uint64_t kGrowthStep = std::uint64_t{1} << 20;

ssize_t receive(int fd, char* into, std::size_t length) {
  ssize_t n;
  do {
    n = ::recv(fd, into, length, 0);
  } while (n < 0 && errno == EINTR);
  return n;
}

}  // namespace

std::expected<bool, std::string> BufferedReader::fill() {
  // Unread bytes must be used up first, because the receive below overwrites the buffer from its
  // start.
  if (begin_ < end_) return true;
  const ssize_t n = receive(fd_, buffer_.data(), buffer_.size());
  if (n < 0) return std::unexpected(os_error_text(errno));
  begin_ = 0;
  end_ = static_cast<std::size_t>(n);
  return n > 0;
}

std::expected<std::string, std::string> BufferedReader::read_line() {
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
    line.append(start, take_to);
    begin_ += static_cast<std::size_t>(take_to - start);
    if (found) break;
  }
  // Checked on the whole line, since a receive may end in the middle of a multi-byte character.
  if (!is_valid_utf8(line)) return std::unexpected(std::string(kNotUtf8));
  return line;
}

std::expected<std::string, std::string> BufferedReader::read_exact(std::uint64_t count) {
  std::string out;
  const bool up_front = count <= kUpFrontLimit;
  if (up_front) out.reserve(static_cast<std::size_t>(count));
  // With 4 bytes buffered and a count of 10, 4 are taken here and the loop below receives the
  // other 6.
  const std::size_t from_buffer = static_cast<std::size_t>(std::min<std::uint64_t>(count, end_ - begin_));
  out.append(buffer_.data() + begin_, from_buffer);
  begin_ += from_buffer;

  std::uint64_t remaining = count - from_buffer;
  while (remaining > 0) {
    const std::size_t step =
        static_cast<std::size_t>(up_front ? remaining : std::min(remaining, kGrowthStep));
    const std::size_t old_size = out.size();
    out.resize(old_size + step);
    std::size_t got = 0;
    while (got < step) {
      // The length is capped at what this step still lacks, so bytes after the block stay in the
      // socket for the next read.
      const ssize_t n = receive(fd_, out.data() + old_size + got, step - got);
      if (n < 0) return std::unexpected(os_error_text(errno));
      if (n == 0) return std::unexpected(std::string(kEndOfStream));
      got += static_cast<std::size_t>(n);
    }
    remaining -= step;
  }
  return out;
}

}  // namespace velmo::backend::docker
