#include "terminal/pending_input.hpp"

#include <algorithm>

namespace velmo::terminal {

void PendingInput::consume(std::size_t count) {
  head_ += std::min(count, size());
  if (empty()) clear();
}

std::size_t PendingInput::append(std::span<const std::uint8_t> bytes) {
  const std::size_t taken = std::min(bytes.size(), kCapacity - size());
  if (taken == 0) return 0;
  if (head_ > 0) {
    // Move the waiting bytes to the front so the storage never exceeds the bound.
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
  const std::size_t needed = bytes_.size() + taken;
  if (needed > bytes_.capacity()) bytes_.reserve(std::min(std::max(needed, 2 * bytes_.capacity()), kCapacity));
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken));
  return taken;
}

void PendingInput::clear() {
  bytes_.clear();  // keeps the capacity for the next stall
  head_ = 0;
}

}  // namespace velmo::terminal
