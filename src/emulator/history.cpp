#include "emulator/history.hpp"

#include <algorithm>
#include <cstring>

namespace velmo::emulator {

std::size_t trimmed_length(std::span<const grid::Cell> cells) {
  std::size_t n = cells.size();
  constexpr grid::Cell blank = grid::Cell::blank();
  while (n > 0 && cells[n - 1] == blank) --n;
  return n;
}

History::History(std::size_t max_lines) : max_lines_(max_lines) {}

std::span<const grid::Cell> History::line(std::size_t age) const {
  if (age >= count_) return {};
  const Line& l = slots_[slot(count_ - 1 - age)];
  return {l.cells.get(), l.size};
}

bool History::push(std::span<const grid::Cell> cells) {
  if (max_lines_ == 0) return false;
  Line* target;
  if (count_ == max_lines_) {
    // Full: the oldest line's storage takes the new line.
    target = &slots_[head_];
    head_ = (head_ + 1) % slots_.size();
  } else if (count_ < slots_.size()) {
    // A slot freed by pop_newest is still there with its storage.
    target = &slots_[slot(count_)];
    ++count_;
  } else {
    // Grow by one slot between the newest and the oldest line.
    // Grow in steps that end exactly at max_lines: a full history keeps no
    // spare slots.
    if (slots_.size() == slots_.capacity())
      slots_.reserve(std::min(max_lines_, std::max<std::size_t>(64, slots_.size() * 2)));
    if (head_ == 0) {
      target = &slots_.emplace_back();
    } else {
      target = &*slots_.insert(slots_.begin() + static_cast<std::ptrdiff_t>(head_), Line{});
      ++head_;
    }
    ++count_;
  }
  const std::size_t n = trimmed_length(cells);
  if (target->capacity < n) {
    target->cells = std::make_unique_for_overwrite<grid::Cell[]>(n);
    target->capacity = static_cast<std::uint32_t>(n);
  }
  if (n > 0) std::memcpy(target->cells.get(), cells.data(), n * sizeof(grid::Cell));
  target->size = static_cast<std::uint32_t>(n);
  return true;
}

bool History::pop_newest(std::span<grid::Cell> out) {
  if (count_ == 0) return false;
  const Line& l = slots_[slot(count_ - 1)];
  const std::size_t n = std::min<std::size_t>(l.size, out.size());
  std::copy_n(l.cells.get(), n, out.begin());
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), grid::Cell::blank());
  --count_;
  return true;
}

}  // namespace velmo::emulator
