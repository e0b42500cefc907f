#include "emulator/emulator.hpp"

#include "emulator/emulator_impl.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

namespace velmo::emulator {

Emulator::Impl::Impl(const Config& config, int columns, int lines, std::unique_ptr<EventListener> listener_in)
    : primary(columns, lines),
      alternate(columns, lines),
      history(config.scrolling_history),
      fast_text(config.fast_plain_text),
      listener(std::move(listener_in)) {
  vt = vterm_new(primary.lines(), primary.columns());
  vterm_set_utf8(vt, 1);
  state = vterm_obtain_state(vt);
  attach_vterm_callbacks(*this);
  vterm_state_reset(state, 1);
  probe_colors();
  tracker.enable_sgr_shortcut(fast_text);
  reporting = true;
}

Emulator::Impl::~Impl() { vterm_free(vt); }

void Emulator::Impl::send(EventKind kind, std::string text) {
  if (reporting && listener) listener->send_event(Event{kind, std::move(text)});
}

void Emulator::Impl::lines_entered_history(int count) {
  if (display_offset > 0)
    display_offset = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(display_offset) + count,
                                                            history.size()));
}

void Emulator::Impl::switch_screen(bool alternate_on) {
  ScreenBuffer* next = alternate_on ? &alternate : &primary;
  if (next == active) return;
  if (alternate_on) alternate.clear(grid::Cell::blank());
  active = next;
  display_offset = 0;
  selection.reset();
}

void Emulator::Impl::resize_screens(int lines, int columns, int& cursor_delta_row) {
  const int old_lines = primary.lines();
  if (on_primary() && lines < old_lines) {
    // Blank rows below the cursor go first; only then do rows leave the top
    // for the history.
    VTermPos cursor;
    vterm_state_get_cursorpos(state, &cursor);
    int r = old_lines - 1;
    for (; r >= lines; --r)
      if (!primary.row_is_blank(r) || r == cursor.row) break;
    const int first_blank = r + 1;
    if (first_blank > lines) {
      const int pushed = first_blank - lines;
      primary.scroll_lines(0, old_lines, pushed, grid::Cell::blank(), &history);
      lines_entered_history(pushed);
      cursor_delta_row -= pushed;
    }
  }
  primary.resize(columns, lines);
  alternate.resize(columns, lines);
  if (on_primary() && lines > old_lines) {
    // Rows that open up at the top are refilled from the history.
    std::vector<grid::Cell> line(static_cast<std::size_t>(primary.columns()));
    for (int added = lines - old_lines; added > 0 && history.size() > 0; --added) {
      history.pop_newest(line);
      primary.scroll_lines(0, primary.lines(), -1, grid::Cell::blank(), nullptr);
      std::copy(line.begin(), line.end(), primary.row(0));
      ++cursor_delta_row;
    }
  }
  display_offset = std::min<int>(display_offset, static_cast<int>(on_primary() ? history.size() : 0));
}

Emulator::Emulator(const Config& config, int columns, int lines, std::unique_ptr<EventListener> listener)
    : impl_(std::make_unique<Impl>(config, columns, lines, std::move(listener))) {}

Emulator::~Emulator() = default;

int Emulator::screen_lines() const { return impl_->active->lines(); }
int Emulator::columns() const { return impl_->active->columns(); }
int Emulator::display_offset() const { return impl_->display_offset; }

std::span<const grid::Cell> Emulator::line(int line) const {
  const ScreenBuffer& s = *impl_->active;
  if (line >= 0) return line < s.lines() ? s.row_span(line) : std::span<const grid::Cell>{};
  if (!impl_->on_primary()) return {};
  return impl_->history.line(static_cast<std::size_t>(-(static_cast<std::int64_t>(line) + 1)));
}

grid::Point Emulator::cursor() const {
  VTermPos pos;
  vterm_state_get_cursorpos(impl_->state, &pos);
  return {pos.row, pos.col};
}

std::optional<grid::SelectionRange> Emulator::selection() const { return impl_->selection; }

int Emulator::history_size() const {
  return impl_->on_primary() ? static_cast<int>(impl_->history.size()) : 0;
}

void Emulator::scroll_display(int delta) {
  const std::int64_t wanted = static_cast<std::int64_t>(impl_->display_offset) + delta;
  impl_->display_offset = static_cast<int>(std::clamp<std::int64_t>(wanted, 0, history_size()));
  impl_->send(EventKind::mouse_cursor_dirty);
}

void Emulator::resize(int columns, int lines) {
  columns = std::max(columns, 1);
  lines = std::max(lines, 1);
  impl_->catch_up_vterm_pen();
  vterm_set_size(impl_->vt, lines, columns);
  // libvterm keeps the old margins across a resize, and later output with
  // margins beyond the screen corrupts its memory. Reset them as xterm
  // does, keeping the cursor where it is. (Any sequence cut off at this
  // moment is abandoned, ESC starts a new one: sequences_cut tells the
  // parser.) A cursor whose line went into the history is left above the
  // screen by libvterm (a negative row, which would also print the CUP's
  // digits as text): it stays on the top line.
  VTermPos pos;
  vterm_state_get_cursorpos(impl_->state, &pos);
  const std::string reset = "\x1b[r\x1b[s\x1b[" + std::to_string(std::max(pos.row, 0) + 1) + ";" +
                            std::to_string(std::max(pos.col, 0) + 1) + "H";
  impl_->write_to_vterm(reset);
  impl_->tracker.resync_ground();
  ++impl_->sequences_cut;
}

std::uint64_t Emulator::sequences_cut() const { return impl_->sequences_cut; }

void Emulator::screen_alignment() {
  Impl& e = *impl_;
  // What libvterm 0.1.4 does for DECALN, one cell at a time: an 'E' in the
  // current pen in every cell of every row (half the row on double-width
  // ones), cursor and margins left alone.
  e.pen.refresh();
  const grid::Cell letter = grid::Cell::make(U'E', e.pen.fg, e.pen.bg, e.pen.flags);
  ScreenBuffer& s = *e.active;
  const int columns = s.columns();
  for (int r = 0; r < s.lines(); ++r) {
    const VTermLineInfo* info = vterm_state_get_lineinfo(e.state, r);
    const int width = info != nullptr && info->doublewidth ? columns / 2 : columns;
    s.fill(r, r + 1, 0, width, letter);  // leaves no half of a wide character
  }
}

void Emulator::set_selection(std::optional<grid::SelectionRange> selection) { impl_->selection = selection; }

void Emulator::feed(std::span<const std::uint8_t> bytes) {
  if (!bytes.empty()) impl_->feed(bytes.data(), bytes.size());
}

}  // namespace velmo::emulator
