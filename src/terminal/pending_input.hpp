#pragma once
// Input bytes a backend had no room for yet, kept in order and sent before
// anything newer. Bounded: a run of bytes that does not fit whole is refused
// whole, so a paste reaches the shell entirely or not at all.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velmo::terminal {

class PendingInput {
 public:
  // Large enough for a pasted file; held only while the shell is behind.
  static constexpr std::size_t kCapacity = std::size_t{64} << 20;  // 64 MiB

  bool empty() const { return head_ == bytes_.size(); }
  std::size_t size() const { return bytes_.size() - head_; }
  // Heap bytes held, waiting or not.
  std::size_t storage() const { return bytes_.capacity(); }
  // The bytes waiting, oldest first.
  std::span<const std::uint8_t> front() const { return std::span(bytes_).subspan(head_); }
  // Forgets the first `count` waiting bytes (they were sent).
  void consume(std::size_t count);
  // Appends all of `bytes` if they fit beside what waits, else nothing;
  // returns whether they were taken.
  bool append(std::span<const std::uint8_t> bytes);
  // Forgets what waits and gives back the memory of a large queue.
  void clear();

 private:
  std::vector<std::uint8_t> bytes_;  // waiting bytes are [head_, size)
  std::size_t head_ = 0;
};

}  // namespace velmo::terminal
