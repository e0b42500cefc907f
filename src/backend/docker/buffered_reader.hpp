#pragma once
// Reads an engine response through an 8192-byte buffer, by a deadline and
// within a size limit. Failures come back as cause texts ("... (os error
// N)", "failed to fill whole buffer", "stream did not contain valid UTF-8",
// "timed out", "response larger than 64 MiB", "out of memory").

#include "backend/docker/deadline.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace velmo::backend::docker {

// Far above anything the engine sends in one response, headers and body
// together; an engine that sends more is broken or hostile.
inline constexpr std::uint64_t kResponseLimit = std::uint64_t{64} << 20;
inline constexpr std::string_view kTooLarge = "response larger than 64 MiB";
inline constexpr std::string_view kOutOfMemory = "out of memory";

class BufferedReader {
 public:
  static constexpr std::size_t kCapacity = 8192;

  // Every receive waits at most until `deadline`; at most `limit` bytes are
  // handed out in all.
  BufferedReader(int fd, const Deadline& deadline, std::uint64_t limit = kResponseLimit) noexcept
      : fd_(fd), deadline_(deadline), left_(limit) {}

  // The bytes up to and including the next line feed, or up to the end of
  // the stream (empty there); they must be valid UTF-8.
  std::expected<std::string, std::string> read_line();

  // Exactly `count` bytes: buffered ones first, then from the connection.
  std::expected<std::string, std::string> read_exact(std::uint64_t count);

  // What the buffer took in beyond what was handed out.
  std::string_view buffered() const noexcept { return {buffer_.data() + begin_, end_ - begin_}; }

 private:
  // Refills an empty buffer with one receive; false at end of stream.
  std::expected<bool, std::string> fill();
  std::expected<std::string, std::string> read_line_unguarded();
  std::expected<std::string, std::string> read_exact_unguarded(std::uint64_t count);

  int fd_;
  Deadline deadline_;
  std::uint64_t left_;
  std::array<char, kCapacity> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace velmo::backend::docker
