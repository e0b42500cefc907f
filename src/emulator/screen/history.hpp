#pragma once
// Scrollback history: the lines that left the top of the primary screen,
// oldest dropped first once the limit is reached. Lines keep no trailing
// blank cells, except a line that continues into the next one (its text
// wrapped there), which keeps exactly the cells that belong to the text.
// The storage of dropped lines is reused for new ones.

#include "grid/cell.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace velmo::emulator {

class History {
 public:
  explicit History(std::size_t max_lines);

  std::size_t size() const { return count_; }
  std::size_t max_lines() const { return max_lines_; }
  // Line `age` counted from the newest (0) towards the oldest (size() - 1).
  std::span<const grid::Cell> line(std::size_t age) const;
  // Whether line `age` continues into the next newer line.
  bool continued(std::size_t age) const;
  // Appends a line, dropping the oldest when full: trimmed of trailing
  // blanks, or whole when it is `continued`. Returns false when the history
  // keeps no lines at all.
  bool push(std::span<const grid::Cell> cells, bool continued = false);
  // Appends a line of `columns` copies of `cell`, written out only when the
  // line is first read: a screen of erased rows can scroll away thousands
  // of times in one read.
  bool push_filled(grid::Cell cell, std::size_t columns);
  // The newest line continues into what follows it (the top of the
  // screen): its first `used` cells are the text, blanks included.
  void set_newest_continued(std::size_t used);
  // Removes the newest line into `out` (blank-padded to out.size()); its
  // continued length (0: not continued), or nothing when empty.
  std::optional<std::size_t> pop_newest(std::span<grid::Cell> out);
  void clear() { count_ = 0; head_ = 0; }

 private:
  struct Line {
    std::unique_ptr<grid::Cell[]> cells;
    std::uint32_t size = 0;
    std::uint32_t capacity = 0;
    bool filled = false;     // `size` copies of `fill`, not yet written to `cells`
    bool continued = false;  // the text goes on in the next newer line
    grid::Cell fill;
  };
  std::size_t slot(std::size_t index_from_oldest) const { return (head_ + index_from_oldest) % slots_.size(); }
  Line& at_age(std::size_t age) const { return slots_[slot(count_ - 1 - age)]; }
  // The slot the next line goes into (the oldest line's when full).
  Line& next_slot();
  static void reserve(Line& line, std::size_t n);
  static void write_fill(Line& line);

  std::size_t max_lines_;
  // Filled lines are written out by the const reader.
  mutable std::vector<Line> slots_;
  std::size_t head_ = 0;   // slot of the oldest line
  std::size_t count_ = 0;
};

// Cells up to the last one that is not a blank.
std::size_t trimmed_length(std::span<const grid::Cell> cells);
// The text of a row that wrapped after `used` cells. Text written past that
// point later (insert mode, the cursor moved back up) belongs to it too, so
// nothing is cut from it and no wide character loses its spacer.
std::size_t wrapped_length(std::span<const grid::Cell> cells, std::size_t used);
// A line cut to `cells`: a wide character whose spacer was cut off becomes
// a blank of its colours.
void end_cut_line(std::span<grid::Cell> cells);

}  // namespace velmo::emulator
