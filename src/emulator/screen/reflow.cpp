#include "emulator/screen/reflow.hpp"

#include <algorithm>
#include <cstdint>

namespace velmo::emulator {
namespace {

// A row before the reflow: the cells that belong to its text.
struct OldRow {
  std::span<const grid::Cell> cells;
  bool continued = false;
};

// Rows joined by continued marks: one line of text.
struct TextLine {
  std::size_t first_old = 0;  // its first row in `old`
  std::size_t old_rows = 0;
  std::size_t length = 0;     // cells of text
  std::size_t extent = 0;     // cells laid out: the cursor may sit past the text
  std::size_t first_new = 0;  // its first row in `rows`
  std::size_t new_rows = 0;
};

// A row after the reflow: cells [start, start + used) of its line.
struct NewRow {
  std::uint32_t line = 0;
  std::uint32_t start = 0;
  std::uint32_t used = 0;
  bool continued = false;
};

struct Located {
  std::size_t row = 0;  // index in `rows`
  int column = 0;
};

class Reflow {
 public:
  Reflow(History& history, ScreenBuffer& screen, int columns, int content)
      : history_(history), screen_(screen), columns_(columns), history_size_(history.size()) {
    old_.reserve(history_size_ + static_cast<std::size_t>(content));
    for (std::size_t age = history_size_; age-- > 0;) {
      const auto cells = history.line(age);
      old_.push_back({cells, history.continued(age)});
    }
    for (int r = 0; r < content; ++r) {
      const auto cells = screen.row_span(r);
      const int used = screen.continued(r);
      if (used > 0 && r + 1 < content)
        old_.push_back({cells.first(wrapped_length(cells, static_cast<std::size_t>(used))), true});
      else old_.push_back({cells.first(trimmed_length(cells)), false});
    }
    line_of_.resize(old_.size());
    offset_of_.resize(old_.size());
    for (std::size_t i = 0; i < old_.size();) {
      TextLine line{.first_old = i};
      for (;;) {
        line_of_[i] = lines_.size();
        offset_of_[i] = line.length;
        line.length += old_[i].cells.size();
        ++line.old_rows;
        if (!old_[i++].continued || i == old_.size()) break;
      }
      line.extent = line.length;
      lines_.push_back(line);
    }
  }

  std::size_t old_rows() const { return old_.size(); }
  std::size_t history_size() const { return history_size_; }

  // Line and offset of the cell at old row `index`, column `column`.
  std::pair<std::size_t, std::size_t> text_position(std::size_t index, int column) const {
    const OldRow& row = old_[index];
    std::size_t within = static_cast<std::size_t>(std::max(column, 0));
    if (row.continued) within = std::min(within, row.cells.size());
    return {line_of_[index], offset_of_[index] + within};
  }
  const grid::Cell* old_cell(std::size_t index, int column) const {
    const OldRow& row = old_[index];
    return column >= 0 && static_cast<std::size_t>(column) < row.cells.size() ? &row.cells[column] : nullptr;
  }

  // Lays every line out at the new width. The cursor's line (`next`: where
  // its next character goes) holds cells up to the cursor, unless the
  // cursor is right after a glyph that ends a row: it then waits to wrap
  // there, as it would had the text been written at this width.
  Located lay_out(std::size_t cursor_line, std::size_t next, bool& pending) {
    Located at;
    for (std::size_t l = 0; l < lines_.size(); ++l) {
      lay_out_line(l);
      if (l != cursor_line) continue;
      TextLine& line = lines_[l];
      if (next < line.length) {
        at = locate(l, next);
        continue;
      }
      if (next > 0 && next == line.length) {
        const Located last = locate(l, next - 1);
        if (last.column == columns_ - 1) {
          at = last;
          if (next >= 2 && cell_at(line, next - 2).has(grid::kWide)) --at.column;  // the glyph starts there
          pending = true;
          continue;
        }
      }
      rows_.resize(line.first_new);
      line.extent = next + 1;
      lay_out_line(l);
      at = locate(l, next);
    }
    return at;
  }

  void lay_out_line(std::size_t l) {
    TextLine& line = lines_[l];
    line.first_new = rows_.size();
    const auto cells = line_cells(line, scratch_);
    std::size_t start = 0;
    int column = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const int width = wide_at(cells, i) ? 2 : 1;
      if (column + width > columns_ && column > 0) {
        rows_.push_back({static_cast<std::uint32_t>(l), static_cast<std::uint32_t>(start),
                         static_cast<std::uint32_t>(i - start), true});
        start = i;
        column = 0;
      }
      column += std::min(width, columns_);
      i += static_cast<std::size_t>(width - 1);
    }
    rows_.push_back({static_cast<std::uint32_t>(l), static_cast<std::uint32_t>(start),
                     static_cast<std::uint32_t>(cells.size() - start), false});
    line.new_rows = rows_.size() - line.first_new;
  }

  std::size_t new_rows() const { return rows_.size(); }
  // The new row that holds the first cell of old row `index`.
  std::size_t row_of(std::size_t index) const {
    const auto [line, offset] = text_position(index, 0);
    return locate(line, offset).row;
  }

  Located locate(std::size_t line, std::size_t offset) const {
    const TextLine& l = lines_[line];
    std::size_t r = l.first_new;
    while (r + 1 < l.first_new + l.new_rows && rows_[r + 1].start <= offset) ++r;
    const std::size_t within = offset - std::min<std::size_t>(offset, rows_[r].start);
    return {r, static_cast<int>(std::min<std::size_t>(within, static_cast<std::size_t>(columns_ - 1)))};
  }
  // Writes rows [first, end) into the history (the oldest `drop` of them
  // left out) and the screen.
  void write(std::size_t drop, std::size_t first, std::size_t end, int screen_lines) {
    History history(history_.max_lines());
    ScreenBuffer screen(columns_, screen_lines);
    std::size_t line = static_cast<std::size_t>(-1);
    std::span<const grid::Cell> cells;
    for (std::size_t r = drop; r < end; ++r) {
      const NewRow& row = rows_[r];
      if (row.line != line) {
        line = row.line;
        cells = line_cells(lines_[line], scratch_);
      }
      auto text = cells.subspan(row.start, row.used);
      if (!text.empty() && columns_ == 1 && text[0].has(grid::kWide)) {
        // No room for both halves: the character becomes a blank, as a
        // cut line ends.
        narrow_ = text[0];
        end_cut_line(std::span(&narrow_, 1));
        text = std::span(&narrow_, 1);
      }
      if (r < first) history.push(text, row.continued);
      else screen.set_row(static_cast<int>(r - first), text, row.continued ? static_cast<int>(row.used) : 0);
    }
    history_ = std::move(history);
    screen_ = std::move(screen);
  }

 private:
  static bool wide_at(std::span<const grid::Cell> cells, std::size_t i) {
    return cells[i].has(grid::kWide) && i + 1 < cells.size() && cells[i + 1].has(grid::kWideSpacer);
  }
  const grid::Cell& cell_at(const TextLine& line, std::size_t offset) const {
    std::size_t r = line.first_old;
    while (offset >= old_[r].cells.size()) offset -= old_[r++].cells.size();
    return old_[r].cells[offset];
  }
  // The cells of `line`: its rows' text, then blanks up to its extent.
  std::span<const grid::Cell> line_cells(const TextLine& line, std::vector<grid::Cell>& scratch) const {
    if (line.old_rows == 1 && line.extent == line.length) return old_[line.first_old].cells;
    scratch.clear();
    for (std::size_t r = line.first_old; r < line.first_old + line.old_rows; ++r)
      scratch.insert(scratch.end(), old_[r].cells.begin(), old_[r].cells.end());
    scratch.resize(line.extent, grid::Cell::blank());
    return scratch;
  }

  History& history_;
  ScreenBuffer& screen_;
  int columns_;
  std::size_t history_size_;
  std::vector<OldRow> old_;
  std::vector<std::size_t> line_of_;
  std::vector<std::size_t> offset_of_;
  std::vector<TextLine> lines_;
  std::vector<NewRow> rows_;
  std::vector<grid::Cell> scratch_;
  grid::Cell narrow_;
};

}  // namespace

int content_rows(const ScreenBuffer& screen, int cursor_row) {
  int last = screen.lines() - 1;
  while (last > cursor_row && screen.row_is_blank(last)) --last;
  return std::max(last, 0) + 1;
}

ReflowResult reflow(History& history, ScreenBuffer& screen, int columns, CursorPlace cursor,
                    const std::vector<std::optional<GridPlace>>& places, std::size_t& lent) {
  const int lines = screen.lines();
  const int old_columns = screen.columns();
  cursor.row = std::clamp(cursor.row, 0, lines - 1);
  cursor.column = std::clamp(cursor.column, 0, old_columns - 1);
  const int content = content_rows(screen, cursor.row);
  Reflow reflow(history, screen, columns, content);
  const std::size_t history_size = reflow.history_size();

  // Where the next character goes, as an offset in the cursor's line.
  const std::size_t cursor_index = history_size + static_cast<std::size_t>(cursor.row);
  auto [cursor_line, next] = reflow.text_position(cursor_index, cursor.column);
  if (cursor.pending_wrap) {
    const grid::Cell* cell = reflow.old_cell(cursor_index, cursor.column);
    next += cell != nullptr && cell->has(grid::kWide) ? 2 : 1;
  }
  // Other places stay inside their line's text, or on its first cell.
  struct Tracked {
    std::size_t line = 0;
    std::size_t offset = 0;
    bool below = false;  // in the blank rows under the content: the row stays
    GridPlace place;
  };
  std::vector<std::optional<Tracked>> tracked(places.size());
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (!places[i]) continue;
    const GridPlace p = *places[i];
    const std::int64_t index = static_cast<std::int64_t>(history_size) + p.line;
    if (index < 0) continue;
    if (index >= static_cast<std::int64_t>(reflow.old_rows())) {
      tracked[i] = Tracked{.below = true, .place = p};
      continue;
    }
    const auto [line, offset] = reflow.text_position(static_cast<std::size_t>(index), p.column);
    tracked[i] = Tracked{.line = line, .offset = offset, .place = p};
  }

  bool pending = false;
  const Located at = reflow.lay_out(cursor_line, next, pending);

  const std::size_t total = reflow.new_rows();
  // Where the screen's top row went, and how many rows the content takes
  // from there now.
  const std::int64_t old_top = static_cast<std::int64_t>(history_size == reflow.old_rows() ? total
                                                           : reflow.row_of(history_size));
  const std::int64_t content_now = static_cast<std::int64_t>(total) - old_top;
  std::int64_t first = old_top;
  if (content_now > lines) {
    first = old_top + (content_now - lines);
  } else {
    first = old_top - std::min<std::int64_t>({static_cast<std::int64_t>(lent), old_top, lines - content_now});
  }
  first = std::clamp<std::int64_t>(first, 0, static_cast<std::int64_t>(at.row));
  lent = first > old_top ? lent + static_cast<std::size_t>(first - old_top)
                         : lent - std::min(lent, static_cast<std::size_t>(old_top - first));
  const std::size_t top = static_cast<std::size_t>(first);
  const std::size_t drop = top > history.max_lines() ? top - history.max_lines() : 0;
  const std::size_t end = std::min(total, top + static_cast<std::size_t>(lines));

  ReflowResult result;
  result.cursor = {static_cast<int>(at.row - top), at.column, pending};
  result.places.resize(places.size());
  const int oldest = -static_cast<int>(top - drop);
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (!tracked[i]) continue;
    const Tracked& t = *tracked[i];
    if (t.below) {
      result.places[i] = GridPlace{t.place.line, std::min(t.place.column, columns - 1)};
      continue;
    }
    const Located l = reflow.locate(t.line, t.offset);
    const int line = std::clamp(static_cast<int>(static_cast<std::int64_t>(l.row) - first), oldest, lines - 1);
    result.places[i] = GridPlace{line, l.column};
  }
  reflow.write(drop, top, end, lines);
  return result;
}

}  // namespace velmo::emulator
