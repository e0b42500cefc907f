#pragma once
// An in-memory grid behind grid::ScreenView, for tests that need a screen
// without an emulator: screen lines 0..lines-1 and history lines above them.

#include "grid/screen_view.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace velmo::test {

class MemoryGrid final : public grid::ScreenView {
 public:
  MemoryGrid(int columns, int lines, int history = 0)
      : columns_(columns), lines_(lines), history_(history),
        cells_(static_cast<std::size_t>(lines + history),
               std::vector<grid::Cell>(static_cast<std::size_t>(columns), grid::Cell::blank())) {}

  int screen_lines() const override { return lines_; }
  int columns() const override { return columns_; }
  int display_offset() const override { return offset_; }
  std::span<const grid::Cell> line(int line) const override {
    if (line < -history_ || line >= lines_) return {};
    return cells_[static_cast<std::size_t>(line + history_)];
  }
  grid::Point cursor() const override { return cursor_; }
  std::optional<grid::SelectionRange> selection() const override { return selection_; }

  grid::Cell& at(int line, int column) {
    return cells_[static_cast<std::size_t>(line + history_)][static_cast<std::size_t>(column)];
  }
  // Replaces a line's cells, e.g. by a shorter span (trailing blanks omitted).
  void set_line(int line, std::vector<grid::Cell> cells) {
    cells_[static_cast<std::size_t>(line + history_)] = std::move(cells);
  }
  // Writes UTF-32 text from (line, column) with the given colours and flags.
  void write(int line, int column, std::u32string_view text,
             grid::Color fg = grid::Color::default_foreground(),
             grid::Color bg = grid::Color::default_background(), std::uint32_t flags = 0) {
    for (char32_t c : text) {
      if (column >= columns_) break;
      at(line, column++) = grid::Cell::make(c, fg, bg, flags);
    }
  }
  void set_cursor(int line, int column) { cursor_ = {line, column}; }
  void set_display_offset(int offset) { offset_ = offset; }
  void set_selection(std::optional<grid::SelectionRange> s) { selection_ = s; }

 private:
  int columns_;
  int lines_;
  int history_;
  int offset_ = 0;
  grid::Point cursor_{};
  std::optional<grid::SelectionRange> selection_;
  std::vector<std::vector<grid::Cell>> cells_;
};

}  // namespace velmo::test
