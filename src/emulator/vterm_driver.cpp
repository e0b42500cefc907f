#include "emulator/vterm_driver.hpp"

#include "emulator/vterm_callbacks.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace velmo::emulator {
namespace {

std::size_t put_utf8(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xc0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3f));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xe0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out[2] = static_cast<char>(0x80 | (c & 0x3f));
    return 3;
  }
  out[0] = static_cast<char>(0xf0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3f));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
  out[3] = static_cast<char>(0x80 | (c & 0x3f));
  return 4;
}

}  // namespace

VtermDriver::VtermDriver(ScreenModel& screen, TerminalProperties& properties, bool fast)
    : screen_(screen), properties_(properties), fast_(fast) {
  vt_ = vterm_new(screen.lines(), screen.columns());
  vterm_set_utf8(vt_, 1);
  state_ = vterm_obtain_state(vt_);
  attach_vterm_callbacks(*this, vt_, state_);
  vterm_state_reset(state_, 1);
  probe_colors();
  properties_.start_reporting();
}

VtermDriver::~VtermDriver() { vterm_free(vt_); }

void VtermDriver::apply(const Segment& segment) {
  switch (segment.kind) {
    case SegmentKind::text: text(segment); break;
    case SegmentKind::sgr: sgr(segment.bytes); break;
    case SegmentKind::save_cursor: {
      // The cursor saved on entering the alternate screen is the primary's.
      const bool on_primary = !screen_.alternate_shown();
      flush();
      catch_up_pen();
      write(segment.bytes);
      screen_.set_saved_cursor(cursor_place(), on_primary);
      saved_moved_ = false;
      break;
    }
    case SegmentKind::restore_cursor:
      queue(segment.bytes);
      flush();
      after_restore();
      break;
    case SegmentKind::status_request:
      flush();
      catch_up_pen();  // libvterm reports its own pen
      write(segment.bytes);
      break;
    case SegmentKind::screen_alignment:
      flush();
      screen_alignment();
      break;
    case SegmentKind::other: queue(segment.bytes); break;
  }
  open_ = segment.kind == SegmentKind::other && segment.open;
}

void VtermDriver::queue(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  // Bytes that follow each other go to libvterm in one write: each write
  // costs it more than a few bytes do.
  if (queued_ + bytes.size() > kPiece) flush();
  if (bytes.size() >= kPiece) return write(bytes);
  std::memcpy(queue_.data() + queued_, bytes.data(), bytes.size());
  queued_ += bytes.size();
}

void VtermDriver::flush() {
  if (queued_ == 0) return;
  const std::size_t n = std::exchange(queued_, 0);
  write(std::span<const std::uint8_t>(queue_.data(), n));
}

void VtermDriver::write(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  const std::size_t outer = std::exchange(writing_, bytes.size());
  vterm_input_write(vt_, reinterpret_cast<const char*>(bytes.data()), bytes.size());
  writing_ = outer;
}

grid::Point VtermDriver::cursor() const {
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  return {pos.row, pos.col};
}

CursorPlace VtermDriver::cursor_place() const {
  const grid::Point at = cursor();
  return {at.line, at.column, false};
}

void VtermDriver::after_restore() {
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  if (const auto saved = screen_.saved_cursor(); saved && saved_moved_ && (saved->row != pos.row || saved->column != pos.col)) {
    // libvterm restores the cursor as it was saved; a resize has moved the
    // text under it since.
    set_cursor(*saved);
    vterm_state_get_cursorpos(state_, &pos);
  }
  // libvterm 0.1.4 restores a cursor saved before a resize as it was, even
  // off the screen, and then reads and writes past its line tables. Move it
  // back in with relative motions, which libvterm clamps.
  const int lines = screen_.lines(), columns = screen_.columns();
  char motion[24];
  int n = 0;
  // Either motion clamps both coordinates.
  if (pos.row >= lines) n = std::snprintf(motion, sizeof motion, "\x1b[%dA", pos.row - (lines - 1));
  else if (pos.col >= columns) n = std::snprintf(motion, sizeof motion, "\x1b[%dD", pos.col - (columns - 1));
  if (n > 0) write(std::string_view(motion, static_cast<std::size_t>(n)));
  // libvterm's pen is the one it saved with the cursor, and it told us.
  pen_behind_ = false;
}

void VtermDriver::screen_alignment() {
  last_.valid = false;
  if (!fast_) {
    // libvterm's own, for comparison: one callback per cell.
    detect_wraps_ = false;
    write(std::string_view("\x1b#8"));
    detect_wraps_ = true;
    screen_.end_continuations();
    return;
  }
  // What libvterm 0.1.4 does for DECALN: an 'E' in the current pen in every
  // cell of every row (half the row on double-width ones), cursor and
  // margins left alone.
  pen_.refresh();
  const int columns = screen_.columns();
  alignment_widths_.resize(static_cast<std::size_t>(screen_.lines()));
  for (int r = 0; r < screen_.lines(); ++r) {
    const VTermLineInfo* info = vterm_state_get_lineinfo(state_, r);
    alignment_widths_[static_cast<std::size_t>(r)] = info != nullptr && info->doublewidth ? columns / 2 : columns;
  }
  screen_.fill_rows(alignment_widths_, grid::Cell::make(U'E', pen_.fg, pen_.bg, pen_.flags));
}

bool VtermDriver::pending_wrap() {
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  const int columns = screen_.columns(), lines = screen_.lines();
  // Only after a glyph that reached the last column (a wide one starts on
  // the column before).
  if (pos.col < columns - 2) return false;
  // A screen one column wider moves a cursor that waits to wrap one column
  // on (and ends the wait); nothing else changes that the way back keeps
  // but where the cursor is, which the caller sets again.
  resizing_ = true;
  vterm_set_size(vt_, lines, columns + 1);
  VTermPos moved;
  vterm_state_get_cursorpos(state_, &moved);
  vterm_set_size(vt_, lines, columns);
  resizing_ = false;
  return moved.col == pos.col + 1;
}

void VtermDriver::set_cursor(CursorPlace place) {
  char bytes[32];
  int n = std::snprintf(bytes, sizeof bytes, "\x1b[%d;%dH", place.row + 1, place.column + 1);
  write(std::string_view(bytes, static_cast<std::size_t>(n)));
  if (!place.pending_wrap) return;
  // libvterm waits to wrap only after a glyph that reaches the last column:
  // the one there is written again, and draws nothing.
  const auto cells = screen_.line(place.row);
  const VTermLineInfo* info = vterm_state_get_lineinfo(state_, place.row);
  if (info == nullptr || info->doublewidth || static_cast<std::size_t>(place.column) >= cells.size()) return;
  grid::Cell cell = cells[static_cast<std::size_t>(place.column)];
  if (cell.has(grid::kWideSpacer) && place.column > 0) cell = cells[static_cast<std::size_t>(place.column) - 1];
  const int width = cell.has(grid::kWide) ? 2 : 1;
  const char32_t ch = cell.ch() < 0x20 ? U' ' : cell.ch();
  n = std::snprintf(bytes, sizeof bytes, "\x1b[%d;%dH", place.row + 1, screen_.columns() - width + 1);
  n += static_cast<int>(put_utf8(ch, bytes + n));
  muted_ = true;
  write(std::string_view(bytes, static_cast<std::size_t>(n)));
  muted_ = false;
}

void VtermDriver::resize(int columns, int lines) {
  columns = std::max(columns, 1);
  lines = std::max(lines, 1);
  if (columns == screen_.columns() && lines == screen_.lines()) return;
  flush();
  CursorPlace cursor = cursor_place();
  cursor.pending_wrap = pending_wrap();
  CursorPlace target;
  try {
    target = screen_.resize(columns, lines, cursor);
  } catch (...) {
    if (cursor.pending_wrap) set_cursor(cursor);
    throw;
  }
  resizing_ = true;
  vterm_set_size(vt_, lines, columns);
  resizing_ = false;
  // What follows is written into libvterm, which ends a sequence it is in
  // the middle of (ESC starts a new one): the scanner must drop it too.
  if (open_) ++sequences_cut_;
  open_ = false;
  // libvterm keeps the old margins across a resize, and later output with
  // margins beyond the screen corrupts its memory. They are reset as xterm
  // does; DECSTBM homes the cursor, which then goes where the text took it.
  write(std::string_view("\x1b[r\x1b[s"));
  set_cursor(target);
  saved_moved_ = screen_.saved_cursor().has_value();
  last_.valid = false;
}

}  // namespace velmo::emulator
