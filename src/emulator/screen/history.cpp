/*
 * Stores scrollback lines in a ring of slots: head_ marks the oldest line, and ages are resolved
 * backwards from the newest by wrapping around. Pushing takes a slot from next_slot and overwrites
 * its bookkeeping, while cell storage stays with the slot for later lines. Uniform lines are
 * recorded as a fill cell and expanded by write_fill before their cells are read or changed.
 * Popping only lowers count_, so the freed slot serves the next push.
 */
#include "emulator/screen/history.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

namespace velmo::emulator {

// Byte equality stands for cell equality because the assertion rules out padding. With 20 cells of
// which the first 3 are not blank, n goes 20, 12, 4 in blocks, then 3 singly.
std::size_t trimmed_length(std::span<const grid::Cell> cells) {
  // Compared as bytes, eight cells at a time: lines of a wide screen are
  // mostly blank, and every line that enters the history is trimmed.
  static_assert(sizeof(grid::Cell) == 12 && std::has_unique_object_representations_v<grid::Cell>);
  constexpr grid::Cell blank = grid::Cell::blank();
  static constexpr std::array<grid::Cell, 8> kBlanks{blank, blank, blank, blank, blank, blank, blank, blank};
  std::size_t n = cells.size();
  while (n >= kBlanks.size() && std::memcmp(cells.data() + n - kBlanks.size(), kBlanks.data(), sizeof kBlanks) == 0)
    n -= kBlanks.size();
  while (n > 0 && std::memcmp(cells.data() + n - 1, &blank, sizeof blank) == 0) --n;
  return n;
}

// With used 5 and the last non-blank cell at index 6 the result is 7; with nothing after index 2
// it is still 5, keeping two blanks of the text.
std::size_t wrapped_length(std::span<const grid::Cell> cells, std::size_t used) {
  return std::max(std::min(used, cells.size()), trimmed_length(cells));
}

void end_cut_line(std::span<grid::Cell> cells) {
  if (cells.empty() || !cells.back().has(grid::kWide)) return;
  cells.back().set_ch(U' ');
  cells.back().set_flags(cells.back().flags() & ~grid::kWide);
}

History::History(std::size_t max_lines) : max_lines_(max_lines) {}

// The span points into the slot's own storage, so use it before the history is changed again. Even
// this const call may allocate and write cells.
std::span<const grid::Cell> History::line(std::size_t age) const {
  if (age >= count_) return {};
  Line& l = at_age(age);
  if (l.filled) write_fill(l);
  return {l.cells.get(), l.size};
}

bool History::continued(std::size_t age) const { return age < count_ && at_age(age).continued; }

// Growing discards the old cells; a caller that still needs them must move them out first.
inline void History::reserve(Line& line, std::size_t n) {
  if (line.capacity >= n) return;
  line.cells = std::make_unique_for_overwrite<grid::Cell[]>(n);
  line.capacity = static_cast<std::uint32_t>(n);
}

void History::write_fill(Line& line) {
  reserve(line, line.size);
  std::fill_n(line.cells.get(), line.size, line.fill);
  line.filled = false;
}

// Needs max_lines_ above 0, or the full case would index an empty vector. The slot may hold a
// former line's state, so callers must set size, filled and continued.
inline History::Line& History::next_slot() {
  if (count_ == max_lines_) {
    // Full: the oldest line's storage takes the new line.
    Line& target = slots_[head_];
    // The reused slot is now the newest: with 3 slots and head_ going from 0 to 1, age 0 maps to
    // (1 + 2) % 3 = 0.
    head_ = (head_ + 1) % slots_.size();
    return target;
  }
  if (count_ < slots_.size()) {
    // A slot freed by pop_newest is still there with its storage.
    return slots_[slot(count_++)];
  }
  // Grow by one slot between the newest and the oldest line, in steps
  // that end exactly at max_lines: a full history keeps no spare slots.
  if (slots_.size() == slots_.capacity())
    slots_.reserve(std::min(max_lines_, std::max<std::size_t>(64, slots_.size() * 2)));
  ++count_;
  if (head_ == 0) return slots_.emplace_back();
  Line& target = *slots_.insert(slots_.begin() + static_cast<std::ptrdiff_t>(head_), Line{});
  ++head_;
  return target;
}

bool History::push(std::span<const grid::Cell> cells, bool continued) {
  if (max_lines_ == 0) return false;
  Line& target = next_slot();
  const std::size_t n = continued ? cells.size() : trimmed_length(cells);
  reserve(target, n);
  // An empty line may own no storage, and memcpy must not get a null pointer.
  if (n > 0) std::memcpy(static_cast<void*>(target.cells.get()), cells.data(), n * sizeof(grid::Cell));
  target.size = static_cast<std::uint32_t>(n);
  target.filled = false;
  target.continued = continued;
  return true;
}

bool History::push_filled(grid::Cell cell, std::size_t columns) {
  if (max_lines_ == 0) return false;
  Line& target = next_slot();
  const bool blank = cell == grid::Cell::blank();
  target.size = blank ? 0 : static_cast<std::uint32_t>(columns);
  target.filled = !blank;
  target.fill = cell;
  target.continued = false;
  return true;
}

void History::set_newest_continued(std::size_t used) {
  if (count_ == 0) return;
  Line& l = at_age(0);
  if (l.filled) write_fill(l);
  if (used > l.size) {
    // Pushed trimmed before its text went on: the trimmed cells were blanks.
    std::unique_ptr<grid::Cell[]> kept = std::move(l.cells);
    const std::uint32_t old_capacity = l.capacity;
    l.capacity = 0;
    if (old_capacity >= used) {
      l.cells = std::move(kept);
      l.capacity = old_capacity;
    } else {
      reserve(l, used);
      if (l.size > 0) std::memcpy(static_cast<void*>(l.cells.get()), kept.get(), l.size * sizeof(grid::Cell));
    }
    std::fill(l.cells.get() + l.size, l.cells.get() + used, grid::Cell::blank());
  }
  l.size = static_cast<std::uint32_t>(std::max<std::size_t>(used, l.size));
  l.continued = true;
}

std::optional<std::size_t> History::pop_newest(std::span<grid::Cell> out) {
  if (count_ == 0) return std::nullopt;
  Line& l = at_age(0);
  if (l.filled) write_fill(l);
  const std::size_t n = std::min<std::size_t>(l.size, out.size());
  std::copy_n(l.cells.get(), n, out.begin());
  if (n < l.size) end_cut_line(out.first(n));
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), grid::Cell::blank());
  // A continued line of 80 cells returns 80 when out holds 100, but 0 when out holds 60, since its
  // end was cut off.
  const std::size_t continued = l.continued && n == l.size ? n : 0;
  --count_;
  return continued;
}

}  // namespace velmo::emulator
