#pragma once
// The emulator's screen model: the primary and alternate screens, the
// scrollback history of the primary one, the display offset, the selection,
// the cell operations that drawing, erasing and scrolling need, and resize
// with reflow. It knows nothing of the terminal library that drives it.
//
// Two positions that belong to the terminal's state are kept here because
// a resize moves the text under them: the primary screen's cursor while the
// alternate one is shown, and the saved cursor.

#include "emulator/screen/history.hpp"
#include "emulator/screen/reflow.hpp"
#include "emulator/screen/screen_buffer.hpp"
#include "grid/screen_view.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace velmo::emulator {

class ScreenModel {
 public:
  ScreenModel(int columns, int lines, std::size_t history_lines);

  int columns() const { return active().columns(); }
  int lines() const { return active().lines(); }
  // Grid line `line` as the view reads it (see grid::ScreenView::line).
  std::span<const grid::Cell> line(int line) const;
  // Lines held in the history; none while the alternate screen is shown.
  int history_size() const { return alternate_shown_ ? 0 : static_cast<int>(history_.size()); }
  int display_offset() const { return display_offset_; }
  // Moves the view by `delta` lines, clamped to [0, history_size()].
  void scroll_display(int delta);
  const std::optional<grid::SelectionRange>& selection() const { return selection_; }
  void set_selection(std::optional<grid::SelectionRange> selection) { selection_ = selection; }
  bool alternate_shown() const { return alternate_shown_; }

  // A glyph of `width` columns at (row, column) in the colours and flags of
  // `style`; halves of wide characters it overwrites become blanks. Off the
  // screen it is dropped.
  void put_glyph(int row, int column, char32_t ch, int width, std::uint32_t flags, const grid::Color& fg,
                 const grid::Color& bg);
  void put_glyph(int row, int column, char32_t ch, int width, grid::Cell style) {
    put_glyph(row, column, ch, width, style.flags(), style.fg, style.bg);
  }
  // Cells [column, column + count) of `row`, to be overwritten by the
  // caller with whole characters; the wide characters they cut into become
  // blanks first. Null when the run is not on the screen.
  grid::Cell* begin_run(int row, int column, int count);
  void erase(int r0, int r1, int c0, int c1, grid::Cell blank);
  // The rectangle's contents move up by `downward` rows (negative: down)
  // and left by `rightward` columns; what opens up gets `blank`. A scroll
  // of the whole primary screen sends the lines leaving the top into the
  // history (a scrolled-back view follows its text).
  void scroll(int r0, int r1, int c0, int c1, int downward, int rightward, grid::Cell blank);
  void move(int dest_row, int dest_col, int src_row0, int src_row1, int src_col0, int src_col1);
  // `letter` over the first widths[r] columns of each row r.
  void fill_rows(std::span<const int> widths, grid::Cell letter);
  // The text of `row` wrapped onto the next row after `used` cells.
  void set_continued(int row, int used);
  // The same for the newest history line, which the wrap scrolled there.
  void set_history_newest_continued(int used);
  // No row of the screen shown continues on the next one.
  void end_continuations();

  // Switches screens; the alternate one starts blank. `primary_cursor`:
  // where the primary screen's cursor is as the alternate one is shown.
  void show_alternate(bool alternate, CursorPlace primary_cursor);
  // The saved cursor, on the screen shown when it was saved.
  void set_saved_cursor(CursorPlace cursor) { saved_ = Saved{cursor, !alternate_shown_}; }
  void set_saved_cursor(CursorPlace cursor, bool on_primary) { saved_ = Saved{cursor, on_primary}; }
  std::optional<CursorPlace> saved_cursor() const;

  // New size. The primary screen's lines are rewrapped on a change of
  // columns (reflow.hpp), then rows leave or enter at the top: shrinking
  // drops the blank rows below its cursor first and then sends rows from
  // the top into the history; growing brings rows back from the history
  // first and then adds blank rows at the bottom. The alternate screen is
  // cut or padded at the bottom and right. `cursor` is that of the screen
  // shown; the result is where it is now. A change of columns ends the
  // selection; the display offset stays on its text.
  CursorPlace resize(int columns, int lines, CursorPlace cursor);

 private:
  struct Saved {
    CursorPlace cursor;
    bool on_primary = true;
  };
  ScreenBuffer& active() { return alternate_shown_ ? alternate_ : primary_; }
  const ScreenBuffer& active() const { return alternate_shown_ ? alternate_ : primary_; }
  // `count` lines were appended to the history: a scrolled-back view
  // follows its text.
  void lines_entered_history(int count);
  // The primary screen's rows only; `places` move with their rows.
  CursorPlace resize_primary_rows(int lines, CursorPlace cursor, std::span<std::optional<GridPlace>> places);

  ScreenBuffer primary_;
  ScreenBuffer alternate_;
  History history_;
  bool alternate_shown_ = false;
  int display_offset_ = 0;
  std::optional<grid::SelectionRange> selection_;
  CursorPlace primary_cursor_;  // while the alternate screen is shown
  std::size_t lent_ = 0;        // see reflow(); other lines entering the history end it
  std::optional<Saved> saved_;
};

namespace detail {
inline void blank_half(grid::Cell& cell, grid::CellFlag half) {
  cell.set_ch(U' ');
  cell.set_flags(cell.flags() & ~half);
}
}  // namespace detail

// Inline: libvterm calls it for every character it draws.
[[gnu::always_inline]] inline void ScreenModel::put_glyph(int row, int column, char32_t ch, int width,
                                                         std::uint32_t style_flags, const grid::Color& fg,
                                                         const grid::Color& bg) {
  ScreenBuffer& s = active();
  const int cols = s.columns();
  if (row < 0 || row >= s.lines() || column < 0 || column >= cols) return;
  grid::Cell* cells = s.row(row);
  grid::Cell& cell = cells[column];
  // Overwriting half of a wide character leaves no orphaned half behind.
  if (cell.has(grid::kWideSpacer) && column > 0 && cells[column - 1].has(grid::kWide))
    detail::blank_half(cells[column - 1], grid::kWide);
  const bool wide = width > 1 && column + 1 < cols;
  if (!wide && cell.has(grid::kWide) && column + 1 < cols && cells[column + 1].has(grid::kWideSpacer))
    detail::blank_half(cells[column + 1], grid::kWideSpacer);
  const std::uint32_t flags = style_flags | (wide ? grid::kWide : 0u);
  cell.word = (static_cast<std::uint32_t>(ch) & grid::Cell::kCharMask) | (flags << grid::Cell::kCharBits);
  cell.fg = fg;
  cell.bg = bg;
  if (!wide) return;
  grid::Cell& spacer = cells[column + 1];
  if (column + 2 < cols && spacer.has(grid::kWide) && cells[column + 2].has(grid::kWideSpacer))
    detail::blank_half(cells[column + 2], grid::kWideSpacer);
  spacer.word = U' ' | ((style_flags | grid::kWideSpacer) << grid::Cell::kCharBits);
  spacer.fg = fg;
  spacer.bg = bg;
}

}  // namespace velmo::emulator
