/*
 * Keeps a primary and an alternate screen plus the primary's history, and turns edits, scrolls and
 * resizes into ScreenBuffer calls. Edits go to the screen active() returns, while the history
 * takes lines from the primary alone. The view offset counts lines back into that history and is
 * adjusted as lines enter it. `lent_` passes from one reflow to the next, and is reset when a
 * scroll or a change of height alters the newest history lines.
 */
#include "emulator/screen/screen_model.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace velmo::emulator {
namespace {


void blank_half(grid::Cell& cell, grid::CellFlag half) {
  cell.set_ch(U' ');
  cell.set_flags(cell.flags() & ~half);
}

}  // namespace

ScreenModel::ScreenModel(int columns, int lines, std::size_t history_lines)
    : primary_(columns, lines), alternate_(columns, lines), history_(history_lines) {}

std::span<const grid::Cell> ScreenModel::line(int line) const {
  const ScreenBuffer& s = active();
  if (line >= 0) return line < s.lines() ? s.row_span(line) : std::span<const grid::Cell>{};
  if (alternate_shown_) return {};
  // Negative lines count back from the screen: -1 is age 0, the newest history line, and -3 is age
  // 2.
  return history_.line(static_cast<std::size_t>(-(static_cast<std::int64_t>(line) + 1)));
}

void ScreenModel::scroll_display(int delta) {
  const std::int64_t wanted = static_cast<std::int64_t>(display_offset_) + delta;
  display_offset_ = static_cast<int>(std::clamp<std::int64_t>(wanted, 0, history_size()));
}

// A view at the bottom stays there; a scrolled-back one moves with its text: at offset 5, 3 new
// lines make it 8, or the history's size if that is less.
void ScreenModel::lines_entered_history(int count) {
  if (display_offset_ > 0)
    display_offset_ = static_cast<int>(
        std::min<std::size_t>(static_cast<std::size_t>(display_offset_) + static_cast<std::size_t>(count),
                              history_.size()));
}

// Hands out cells for the caller to write, or null when the run does not fit in the row. Wide
// characters cut by either end are dealt with before the write, while the old flags are still
// there: with one in columns 4 and 5, a run from 5 blanks column 4.
grid::Cell* ScreenModel::begin_run(int row, int column, int count) {
  ScreenBuffer& s = active();
  const int cols = s.columns();
  if (row < 0 || row >= s.lines() || column < 0 || count <= 0 || column + count > cols) return nullptr;
  grid::Cell* cells = s.row(row);
  const int end = column + count;
  if (column > 0 && cells[column].has(grid::kWideSpacer) && cells[column - 1].has(grid::kWide))
    blank_half(cells[column - 1], grid::kWide);
  if (end < cols && cells[end - 1].has(grid::kWide) && cells[end].has(grid::kWideSpacer))
    blank_half(cells[end], grid::kWideSpacer);
  return cells + column;
}

void ScreenModel::erase(int r0, int r1, int c0, int c1, grid::Cell blank) { active().fill(r0, r1, c0, c1, blank); }

void ScreenModel::scroll(int r0, int r1, int c0, int c1, int downward, int rightward, grid::Cell blank) {
  ScreenBuffer& s = active();
  const int height = r1 - r0;
  const int width = c1 - c0;
  if (height <= 0 || width <= 0) return;
  if (rightward == 0 && c0 == 0 && c1 == s.columns()) {
    // Only a scroll of the whole primary screen feeds the history.
    const bool whole = downward > 0 && !alternate_shown_ && r0 == 0 && r1 == s.lines();
    s.scroll_lines(r0, r1, downward, blank, whole ? &history_ : nullptr);
    if (whole) {
      // Called after the scroll, so that its cap on the offset already counts the new lines.
      lines_entered_history(std::min(downward, height));
      // The newest history lines are now scrolled ones, not those a reflow sent there, so the next
      // reflow must not take them back.
      lent_ = 0;
    }
    return;
  }
  if (std::abs(downward) >= height || std::abs(rightward) >= width) {
    s.fill(r0, r1, c0, c1, blank);
    return;
  }
  // Positive values move the content up or left. With r0 = 0, r1 = 10 and downward = 2, rows 2 to
  // 9 go to 0 to 7; rows 8 and 9 are filled only after the move has read them.
  const int src_r0 = r0 + std::max(downward, 0);
  const int src_r1 = r1 + std::min(downward, 0);
  const int src_c0 = c0 + std::max(rightward, 0);
  const int src_c1 = c1 + std::min(rightward, 0);
  s.move_rect(src_r0 - downward, src_c0 - rightward, src_r0, src_r1, src_c0, src_c1);
  if (downward > 0) s.fill(r1 - downward, r1, c0, c1, blank);
  if (downward < 0) s.fill(r0, r0 - downward, c0, c1, blank);
  if (rightward > 0) s.fill(r0, r1, c1 - rightward, c1, blank);
  if (rightward < 0) s.fill(r0, r1, c0, c0 - rightward, blank);
}

void ScreenModel::move(int dest_row, int dest_col, int src_row0, int src_row1, int src_col0, int src_col1) {
  active().move_rect(dest_row, dest_col, src_row0, src_row1, src_col0, src_col1);
}

void ScreenModel::fill_rows(std::span<const int> widths, grid::Cell letter) {
  ScreenBuffer& s = active();
  const int rows = std::min(s.lines(), static_cast<int>(widths.size()));
  for (int r = 0; r < rows; ++r) {
    s.fill(r, r + 1, 0, widths[static_cast<std::size_t>(r)], letter);  // leaves no half of a wide character
    // fill ends the mark only for a row filled up to its last column.
    s.set_continued(r, 0);
  }
}

void ScreenModel::set_continued(int row, int used) { active().set_continued(row, used); }

void ScreenModel::end_continuations() {
  ScreenBuffer& s = active();
  for (int r = 0; r < s.lines(); ++r) s.set_continued(r, 0);
}

void ScreenModel::set_history_newest_continued(int used) {
  if (!alternate_shown_ && used > 0) history_.set_newest_continued(static_cast<std::size_t>(used));
}

// Asking for the screen already shown does nothing, so a repeated switch neither clears the
// alternate screen nor replaces the primary's kept cursor. The cursor passed in counts only on
// entering the alternate screen.
void ScreenModel::show_alternate(bool alternate, CursorPlace primary_cursor) {
  if (alternate == alternate_shown_) return;
  if (alternate) {
    alternate_.clear(grid::Cell::blank());
    primary_cursor_ = primary_cursor;
  }
  alternate_shown_ = alternate;
  display_offset_ = 0;
  selection_.reset();
}

std::optional<CursorPlace> ScreenModel::saved_cursor() const {
  if (!saved_) return std::nullopt;
  return saved_->cursor;
}

CursorPlace ScreenModel::resize_primary_rows(int lines, CursorPlace cursor,
                                             std::span<std::optional<GridPlace>> places) {
  const int old_lines = primary_.lines();
  int shift = 0;  // rows the content moved down
  if (lines < old_lines) {
    // Blank rows below the cursor go first; only then do rows leave the top
    // for the history.
    int r = old_lines - 1;
    for (; r >= lines; --r)
      if (!primary_.row_is_blank(r) || r == cursor.row) break;
    // Going from 24 lines to 10 with the cursor on row 20 and blanks below, the loop stops at 20:
    // first_blank is 21, so 11 rows enter the history and the cursor lands on row 9.
    const int first_blank = r + 1;
    if (first_blank > lines) {
      shift = lines - first_blank;
      primary_.scroll_lines(0, old_lines, -shift, grid::Cell::blank(), &history_);
    }
    primary_.resize(primary_.columns(), lines);
  } else if (lines > old_lines) {
    primary_.resize(primary_.columns(), lines);
    // Rows that open up at the top are refilled from the history.
    std::vector<grid::Cell> line(static_cast<std::size_t>(primary_.columns()));
    // Takes the newest line first and puts each above the one before, while a row drops off the
    // bottom, where the resize has just added blanks. If the history runs out, the remaining
    // blanks stay below.
    for (int added = lines - old_lines; added > 0 && history_.size() > 0; --added) {
      const std::size_t used = history_.pop_newest(line).value_or(0);
      primary_.scroll_lines(0, lines, -1, grid::Cell::blank(), nullptr);
      primary_.set_row(0, line, static_cast<int>(used));
      ++shift;
    }
  }
  // Rows pushed or popped here change which history lines are newest, so the count of those lent
  // by reflows no longer holds.
  if (shift != 0) lent_ = 0;
  // A cursor whose line went into the history stays on the top line.
  cursor.row = std::clamp(cursor.row + shift, 0, lines - 1);
  for (auto& place : places)
    if (place) place->line += shift;
  return cursor;
}

CursorPlace ScreenModel::resize(int columns, int lines, CursorPlace cursor) {
  columns = std::max(columns, 1);
  lines = std::max(lines, 1);
  const int old_columns = primary_.columns();
  if (columns == old_columns && lines == primary_.lines()) return cursor;

  // Places on the primary screen that follow their text: the saved cursor,
  // the top line of a scrolled-back view.
  enum { kSaved, kViewTop, kPlaces };
  std::vector<std::optional<GridPlace>> places(kPlaces);
  if (saved_ && saved_->on_primary) places[kSaved] = GridPlace{saved_->cursor.row, saved_->cursor.column};
  if (display_offset_ > 0 && !alternate_shown_) places[kViewTop] = GridPlace{-display_offset_, 0};
  // While the alternate screen is shown, the cursor passed in belongs to that screen.
  CursorPlace primary = alternate_shown_ ? primary_cursor_ : cursor;

  if (columns != old_columns) {
    ReflowResult result = reflow(history_, primary_, columns, primary, places, lent_);
    primary = result.cursor;
    places = std::move(result.places);
    selection_.reset();
  }
  // The reflow keeps the old number of lines, so the height changes after it, on text already
  // wrapped at the new width.
  if (lines != primary_.lines()) primary = resize_primary_rows(lines, primary, places);

  // A view top that ended up on the screen gives offset 0; one at line -7 gives 7.
  if (places[kViewTop]) {
    display_offset_ = std::clamp(-places[kViewTop]->line, 0, static_cast<int>(history_.size()));
  } else {
    display_offset_ = std::min(display_offset_, history_size());
  }
  if (places[kSaved]) {
    saved_->cursor = {std::clamp(places[kSaved]->line, 0, lines - 1), std::min(places[kSaved]->column, columns - 1),
                      false};
  } else if (saved_) {
    saved_->cursor.row = std::min(saved_->cursor.row, lines - 1);
    saved_->cursor.column = std::min(saved_->cursor.column, columns - 1);
  }

  const int alternate_columns = alternate_.columns();
  alternate_.resize(columns, lines);
  if (!alternate_shown_) return primary;
  primary_cursor_ = primary;
  // The alternate screen is cut, not reflowed: its program redraws it.
  if (cursor.pending_wrap && columns > alternate_columns) {
    // At 80 columns a wrap waiting on column 79 is no longer needed with 100: the next character
    // fits at column 80, so the cursor steps there.
    cursor.column += 1;
    cursor.pending_wrap = false;
  }
  cursor.row = std::min(cursor.row, lines - 1);
  cursor.column = std::min(cursor.column, columns - 1);
  return cursor;
}

}  // namespace velmo::emulator
