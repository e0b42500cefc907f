/*
 * Stores one screen as a grid of cells reached through the row table, and clears, scrolls, copies
 * and resizes it. A row's cells, pending fill and continued count are indexed by slot, so rotating
 * `rows_` carries them along together. Filling whole rows just sets a mark, which row() turns into
 * cells on the next access; code that goes to `cells_` directly has to deal with `filled_` itself.
 */
#include "emulator/screen/screen_buffer.hpp"

#include "emulator/screen/history.hpp"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace velmo::emulator {

ScreenBuffer::ScreenBuffer(int columns, int lines)
    : columns_(std::max(columns, 1)),
      lines_(std::max(lines, 1)),
      cells_(static_cast<std::size_t>(columns_) * lines_, grid::Cell::blank()),
      rows_(static_cast<std::size_t>(lines_)),
      filled_(static_cast<std::size_t>(lines_), 0),
      fills_(static_cast<std::size_t>(lines_)),
      wraps_(static_cast<std::size_t>(lines_), 0) {
  std::iota(rows_.begin(), rows_.end(), 0u);
}

// Checks the two sides of the edge separately: a wide cell at c - 1 without its spacer, then a
// spacer at c without its wide cell. c may be columns_, the edge past the last column, where
// row[c] is not read.
void ScreenBuffer::mend_pair(grid::Cell* row, int c) const {
  if (c > 0 && row[c - 1].has(grid::kWide) && (c >= columns_ || !row[c].has(grid::kWideSpacer))) {
    row[c - 1].set_ch(U' ');
    row[c - 1].set_flags(row[c - 1].flags() & ~grid::kWide);
  }
  if (c < columns_ && row[c].has(grid::kWideSpacer) && (c == 0 || !row[c - 1].has(grid::kWide))) {
    row[c].set_ch(U' ');
    row[c].set_flags(row[c].flags() & ~grid::kWideSpacer);
  }
}

// The result points into the one cached row, so a call with another cell overwrites what it shows.
const grid::Cell* ScreenBuffer::row_of(grid::Cell cell) const {
  if (blank_row_.size() != static_cast<std::size_t>(columns_) || blank_row_[0] != cell)
    blank_row_.assign(static_cast<std::size_t>(columns_), cell);
  return blank_row_.data();
}

void ScreenBuffer::write_fill(std::uint32_t slot) const {
  filled_[slot] = 0;
  std::memcpy(static_cast<void*>(cells_.data() + static_cast<std::size_t>(slot) * columns_), row_of(fills_[slot]),
              static_cast<std::size_t>(columns_) * sizeof(grid::Cell));
}

// A marked row is judged by its fill cell and not written out. A fill that differs from the
// default blank counts as content.
bool ScreenBuffer::row_is_blank(int r) const {
  const std::uint32_t slot = rows_[r];
  if (filled_[slot]) return fills_[slot] == grid::Cell::blank();
  return trimmed_length(row_span(r)) == 0;
}

void ScreenBuffer::set_continued(int r, int used) {
  if (r < 0 || r >= lines_) return;
  wraps_[rows_[r]] = static_cast<std::uint32_t>(std::clamp(used, 0, columns_));
}

void ScreenBuffer::fill(int r0, int r1, int c0, int c1, grid::Cell blank) {
  r0 = std::max(r0, 0);
  r1 = std::min(r1, lines_);
  c0 = std::max(c0, 0);
  c1 = std::min(c1, columns_);
  if (c0 >= c1 || r0 >= r1) return;
  if (c1 == columns_)
    for (int r = r0; r < r1; ++r) wraps_[rows_[r]] = 0;
  if (c0 == 0 && c1 == columns_) {
    for (int r = r0; r < r1; ++r) {
      filled_[rows_[r]] = 1;
      fills_[rows_[r]] = blank;
    }
    return;
  }
  const std::size_t bytes = static_cast<std::size_t>(c1 - c0) * sizeof(grid::Cell);
  for (int r = r0; r < r1; ++r) {
    // A row still all of the same blank stays as it is, not written out.
    const std::uint32_t slot = rows_[r];
    if (filled_[slot] && fills_[slot] == blank && !blank.has(grid::kWide) && !blank.has(grid::kWideSpacer)) continue;
    // First the row, which writes out a fill of its own through the same
    // cached row.
    grid::Cell* cells = row(r);
    std::memcpy(static_cast<void*>(cells + c0), row_of(blank), bytes);
    // Either edge may now cut a wide character: with one in columns 4 and 5, a fill from column 5
    // leaves its first half at 4, which becomes a space.
    mend_pair(cells, c0);
    mend_pair(cells, c1);
  }
}

void ScreenBuffer::scroll_lines(int top, int bottom, int n, grid::Cell blank, History* history) {
  top = std::max(top, 0);
  bottom = std::min(bottom, lines_);
  const int height = bottom - top;
  if (height <= 0 || n == 0) return;
  // Text running across either edge of the region is torn apart there.
  end_continuation(top - 1);
  if (n > 0) {
    const int moved = std::min(n, height);
    // The slots of the leaving rows are reused for the rows that open at the bottom, so their
    // lines must reach the history before the rotation and the fill.
    if (history != nullptr) {
      for (int r = top; r < top + moved; ++r) {
        const std::uint32_t slot = rows_[r];
        if (filled_[slot]) history->push_filled(fills_[slot], static_cast<std::size_t>(columns_));
        else history->push(wraps_[slot] != 0 ? row_span(r).first(wrapped_length(row_span(r), wraps_[slot])) : row_span(r),
                           wraps_[slot] != 0);
      }
    }
    std::rotate(rows_.begin() + top, rows_.begin() + top + moved, rows_.begin() + bottom);
    // The row under the region did not move along: with top = 0, bottom = 10 and n = 3, old row 9
    // is now row 6 and loses its mark. In a region that reaches the screen's bottom the mark
    // stays, so the text can go on in the fresh row.
    if (bottom < lines_) end_continuation(bottom - 1 - moved);
    fill(bottom - moved, bottom, 0, columns_, blank);
  } else {
    const int moved = std::min(-n, height);
    std::rotate(rows_.begin() + top, rows_.begin() + bottom - moved, rows_.begin() + bottom);
    // The row now last in the region was followed by one that the rotation took to the top.
    end_continuation(bottom - 1);
    fill(top, top + moved, 0, columns_, blank);
  }
}

void ScreenBuffer::move_rect(int dest_row, int dest_col, int src_row0, int src_row1, int src_col0, int src_col1) {
  // libvterm can hand out rectangles reaching off the screen (a cursor at
  // column -1, found by fuzzing): move only what lies on the screen at both ends.
  const int dy = dest_row - src_row0;
  const int dx = dest_col - src_col0;
  // Each bound is clipped for the source and, through dy or dx, for the destination. Moving column
  // 0 to -1 gives dx = -1, so src_col0 becomes 1 and dest_col 0.
  src_row0 = std::max({src_row0, 0, -dy});
  src_row1 = std::min({src_row1, lines_, lines_ - dy});
  src_col0 = std::max({src_col0, 0, -dx});
  src_col1 = std::min({src_col1, columns_, columns_ - dx});
  dest_row = src_row0 + dy;
  dest_col = src_col0 + dx;
  const int height = src_row1 - src_row0;
  const int width = src_col1 - src_col0;
  if (height <= 0 || width <= 0) return;
  auto copy_row = [&](int i) {
    grid::Cell* to = row(dest_row + i);
    const grid::Cell* from = row(src_row0 + i);
    std::memmove(static_cast<void*>(to + dest_col), from + src_col0, static_cast<std::size_t>(width) * sizeof(grid::Cell));
    mend_pair(to, dest_col);
    mend_pair(to, dest_col + width);
  };
  // Rows in the order that never reads a row already overwritten.
  if (dest_row <= src_row0) {
    for (int i = 0; i < height; ++i) copy_row(i);
  } else {
    for (int i = height - 1; i >= 0; --i) copy_row(i);
  }
}

void ScreenBuffer::resize(int columns, int lines) {
  columns = std::max(columns, 1);
  lines = std::max(lines, 1);
  if (columns == columns_ && lines == lines_) return;
  std::vector<grid::Cell> cells(static_cast<std::size_t>(columns) * lines, grid::Cell::blank());
  std::vector<std::uint32_t> wraps(static_cast<std::size_t>(lines), 0);
  const int keep_rows = std::min(lines, lines_);
  const int keep_cols = std::min(columns, columns_);
  // row(r) finds cells by the old width and writes out pending fills, so the members change only
  // after this loop.
  for (int r = 0; r < keep_rows; ++r) {
    const auto start = cells.begin() + static_cast<std::ptrdiff_t>(r) * columns;
    std::copy_n(row(r), keep_cols, start);
    if (keep_cols < columns_) end_cut_line(std::span(&*start, static_cast<std::size_t>(keep_cols)));
    // A mark needs the next row to be kept: going from 24 to 20 lines, row 19 loses its mark
    // because row 20 is gone.
    if (columns == columns_ && r + 1 < keep_rows) wraps[static_cast<std::size_t>(r)] = wraps_[rows_[r]];
  }
  cells_ = std::move(cells);
  wraps_ = std::move(wraps);
  columns_ = columns;
  lines_ = lines;
  rows_.resize(static_cast<std::size_t>(lines));
  std::iota(rows_.begin(), rows_.end(), 0u);
  filled_.assign(static_cast<std::size_t>(lines), 0);
  fills_.assign(static_cast<std::size_t>(lines), grid::Cell::blank());
}

// Drops a pending fill without writing it out, as the text and its padding cover the whole slot.
// Cells past the width are left out. r must be on the screen: unlike in set_continued, it is not
// checked.
void ScreenBuffer::set_row(int r, std::span<const grid::Cell> cells, int used) {
  const std::uint32_t slot = rows_[r];
  filled_[slot] = 0;
  grid::Cell* to = cells_.data() + static_cast<std::size_t>(slot) * columns_;
  const std::size_t n = std::min(cells.size(), static_cast<std::size_t>(columns_));
  std::copy_n(cells.begin(), n, to);
  std::fill(to + n, to + columns_, grid::Cell::blank());
  wraps_[slot] = used > 0 ? static_cast<std::uint32_t>(std::min(used, columns_)) : 0;
}

}  // namespace velmo::emulator
