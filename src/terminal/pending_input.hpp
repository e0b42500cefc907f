#pragma once
// Input bytes a backend had no room for yet, kept in order and sent before
// anything newer. Bounded: bytes beyond the capacity are refused.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velmo::terminal {

class PendingInput {
 public:
  static constexpr std::size_t kCapacity = 1 << 20;  // 1 MiB

  bool empty() const { return head_ == bytes_.size(); }
  std::size_t size() const { return bytes_.size() - head_; }
  // The bytes waiting, oldest first.
  std::span<const std::uint8_t> front() const { return std::span(bytes_).subspan(head_); }
  // Forgets the first `count` waiting bytes (they were sent).
  void consume(std::size_t count);
  // Appends as much of `bytes` as the capacity allows; returns how many.
  std::size_t append(std::span<const std::uint8_t> bytes);
  void clear();

 private:
  std::vector<std::uint8_t> bytes_;  // waiting bytes are [head_, size)
  std::size_t head_ = 0;
};

}  // namespace velmo::terminal
