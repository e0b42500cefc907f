#pragma once
// What the renderer may read of an emulator: a narrow, read-only view.
//
// Grid lines: 0 is the top line of the live screen, screen_lines() - 1 the
// bottom one; the scrollback history lies above at -1, -2, ... A line is
// handed out whole so that a frame makes one call per line, not per cell.

#include "grid/cell.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace velmo::grid {

struct Point {
  std::int32_t line = 0;  // grid line
  std::int32_t column = 0;
  friend constexpr bool operator==(const Point&, const Point&) = default;
};

struct SelectionRange {
  Point start;
  Point end;
  bool is_block = false;

  // Whether the range covers the cell at grid line `line`, column `column`.
  constexpr bool contains(std::int32_t line, std::int32_t column) const {
    return start.line <= line && line <= end.line &&
           (column >= start.column || (line != start.line && !is_block)) &&
           (column <= end.column || (line != end.line && !is_block));
  }
};

class ScreenView {
 public:
  virtual ~ScreenView() = default;

  virtual int screen_lines() const = 0;
  virtual int columns() const = 0;
  // Lines the view is scrolled back into the history; 0 shows the live screen.
  virtual int display_offset() const = 0;
  // The cells of grid line `line`, from column 0. The span may be shorter
  // than columns() (history lines keep no trailing blanks): missing cells
  // are blank. Cells beyond columns() are ignored. A line outside the
  // screen and history gives an empty span.
  virtual std::span<const Cell> line(int line) const = 0;
  // Cursor position on the live screen (line 0 at the top).
  virtual Point cursor() const = 0;
  virtual std::optional<SelectionRange> selection() const = 0;
};

}  // namespace velmo::grid
