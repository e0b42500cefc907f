#pragma once
// Reads an engine response through an 8192-byte buffer. Failures come back
// as cause texts ("... (os error N)", "failed to fill whole buffer",
// "stream did not contain valid UTF-8").

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

namespace velmo::backend::docker {

class BufferedReader {
 public:
  static constexpr std::size_t kCapacity = 8192;

  explicit BufferedReader(int fd) noexcept : fd_(fd) {}

  // The bytes up to and including the next line feed, or up to the end of
  // the stream (empty there); they must be valid UTF-8.
  std::expected<std::string, std::string> read_line();

  // Exactly `count` bytes: buffered ones first, then from the connection.
  std::expected<std::string, std::string> read_exact(std::uint64_t count);

 private:
  // Refills an empty buffer with one receive; false at end of stream.
  std::expected<bool, std::string> fill();

  int fd_;
  std::array<char, kCapacity> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace velmo::backend::docker
