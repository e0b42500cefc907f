#include "terminal/pending_input.hpp"

#include <algorithm>

namespace velmo::terminal {
namespace {

// A queue drained back to empty keeps this much storage for the next stall.
constexpr std::size_t kKeptStorage = 64 * 1024;

}  // namespace

void PendingInput::consume(std::size_t count) {
  head_ += std::min(count, size());
  if (empty()) clear();
}

bool PendingInput::append(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kCapacity - size()) return false;
  if (bytes.empty()) return true;
  // Sent bytes at the front go once they are at least half the storage, so
  // each waiting byte is moved a bounded number of times.
  if (head_ > 0 && (head_ >= bytes_.size() / 2 || bytes_.size() + bytes.size() > bytes_.capacity())) {
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
  const std::size_t needed = bytes_.size() + bytes.size();
  if (needed > bytes_.capacity()) bytes_.reserve(std::min(std::max(needed, 2 * bytes_.capacity()), kCapacity));
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return true;
}

void PendingInput::clear() {
  head_ = 0;
  if (bytes_.capacity() > kKeptStorage) {
    std::vector<std::uint8_t>().swap(bytes_);  // a paste's worth of memory is not kept once sent
    return;
  }
  bytes_.clear();
}

}  // namespace velmo::terminal
