#pragma once
// One screen's cells (primary or alternate). Lines live in fixed slots and a
// row table maps screen rows to slots, so scrolling reorders the table and
// moves no cells. A whole row filled with one cell (an erase, a scroll, the
// alignment pattern) is only marked, and written out when next touched, so
// that clearing or scrolling the screen costs O(rows), not O(cells): a
// program may do either thousands of times in one read.
//
// A row whose text wrapped onto the next row is marked continued, with the
// number of its cells that belong to the text (one less than the width when
// a wide character did not fit at the end): reflow joins such rows again.

#include "grid/cell.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velmo::emulator {

class History;

class ScreenBuffer {
 public:
  ScreenBuffer(int columns, int lines);

  int columns() const { return columns_; }
  int lines() const { return lines_; }

  grid::Cell* row(int r) { return slot_cells(rows_[r]); }
  const grid::Cell* row(int r) const { return slot_cells(rows_[r]); }
  std::span<const grid::Cell> row_span(int r) const { return {row(r), static_cast<std::size_t>(columns_)}; }
  // Whether row r holds blanks only.
  bool row_is_blank(int r) const;

  // Cells of row r that belong to text going on in row r + 1; 0 when the
  // row does not continue.
  int continued(int r) const { return static_cast<int>(wraps_[rows_[r]]); }
  // 0 ends the continuation.
  void set_continued(int r, int used);

  // Fills columns [c0, c1) of rows [r0, r1), clipped to the screen. A row
  // filled up to its end no longer continues.
  void fill(int r0, int r1, int c0, int c1, grid::Cell blank);
  void clear(grid::Cell blank) { fill(0, lines_, 0, columns_, blank); }
  // Moves the whole lines of rows [top, bottom) up by n (n < 0: down); the
  // rows that open up get `blank`. With `history`, the lines leaving the top
  // are appended to it first, continued marks and all.
  void scroll_lines(int top, int bottom, int n, grid::Cell blank, History* history);
  // Copies the cells of rectangle `src` to the one at (dest_row, dest_col),
  // correct when the two overlap.
  void move_rect(int dest_row, int dest_col, int src_row0, int src_row1, int src_col0, int src_col1);
  // New size without reflow: rows and columns are cut or padded with blanks
  // at the bottom and right; continued marks are dropped where the width
  // changes or the next row is cut off.
  void resize(int columns, int lines);
  // Row r becomes `cells` (padded with blanks), continued by `used` cells.
  void set_row(int r, std::span<const grid::Cell> cells, int used);

 private:
  grid::Cell* slot_cells(std::uint32_t slot) const {
    if (filled_[slot]) [[unlikely]]
      write_fill(slot);
    return cells_.data() + static_cast<std::size_t>(slot) * columns_;
  }
  void write_fill(std::uint32_t slot) const;
  // A wide character and its spacer either side of the edge before column
  // c stay a pair or both become blanks: fills and moves of part of a row
  // must not leave half of one behind.
  void mend_pair(grid::Cell* row, int c) const;
  void end_continuation(int r) {
    if (r >= 0 && r < lines_) wraps_[rows_[r]] = 0;
  }

  int columns_;
  int lines_;
  // Written out on first touch, from const readers too.
  mutable std::vector<grid::Cell> cells_;
  std::vector<std::uint32_t> rows_;  // screen row -> slot
  mutable std::vector<std::uint8_t> filled_;  // slot -> whole row still to be written with fills_[slot]
  std::vector<grid::Cell> fills_;
  std::vector<std::uint32_t> wraps_;  // slot -> continued cells, 0 when not
  // A row of the last cell filled with: fills copy from it by memcpy.
  const grid::Cell* row_of(grid::Cell cell) const;
  mutable std::vector<grid::Cell> blank_row_;
};

}  // namespace velmo::emulator
