// libvterm's state layer drives our screens through these callbacks. They
// run once per glyph or operation, so they stay small and allocate nothing.

#include "emulator/emulator_impl.hpp"

#include <algorithm>
#include <cstdlib>

namespace velmo::emulator {
namespace {

// The user pointer is the Impl registered in attach_vterm_callbacks; the cast from void* is valid
// only for exactly that type.
Emulator::Impl& impl_of(void* user) { return *static_cast<Emulator::Impl*>(user); }

// A cell's word holds the character in its low kCharBits bits and the flags above them.
constexpr std::uint32_t kFlagShift = grid::Cell::kCharBits;

// Stores one glyph at a position on the active screen and repairs any wide pair that the write
// cuts in two. The neighbours' old flags decide the repairs, so each test must run before the cell
// it reads is overwritten.
int on_putglyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
  auto& e = impl_of(user);
  // Recorded before the bounds check, so it also changes for a glyph that is then dropped.
  e.last_glyph_width = info->width;
  e.pen.refresh();
  ScreenBuffer& s = *e.active;
  const int cols = s.columns();
  if (pos.row < 0 || pos.row >= s.lines() || pos.col < 0 || pos.col >= cols) return 1;
  grid::Cell* row = s.row(pos.row);
  grid::Cell& cell = row[pos.col];
  // Overwriting half of a wide character leaves no orphaned half behind.
  if (cell.has(grid::kWideSpacer) && pos.col > 0 && row[pos.col - 1].has(grid::kWide)) {
    // With a wide pair in columns 4 and 5, a write at 5 turns column 4 into a space and clears its
    // kWide flag; its colours and other flags stay.
    row[pos.col - 1].set_ch(U' ');
    row[pos.col - 1].set_flags(row[pos.col - 1].flags() & ~grid::kWide);
  }
  // A wide glyph needs a column to its right for the spacer. In column 79 of 80 there is none, so
  // the glyph is stored as a narrow cell without kWide.
  const bool wide = info->width > 1 && pos.col + 1 < cols;
  // A narrow glyph over the left half would leave the spacer on its right without a partner. A
  // wide glyph skips this because it rewrites that spacer below.
  if (!wide && cell.has(grid::kWide) && pos.col + 1 < cols && row[pos.col + 1].has(grid::kWideSpacer)) {
    row[pos.col + 1].set_ch(U' ');
    row[pos.col + 1].set_flags(row[pos.col + 1].flags() & ~grid::kWideSpacer);
  }
  const char32_t ch = info->chars[0];  // combining characters are not kept
  const std::uint32_t flags = e.pen.flags | (wide ? grid::kWide : 0u);
  // The word is replaced whole, so kWide or kWideSpacer left from the cell's previous content
  // disappears here.
  cell.word = (static_cast<std::uint32_t>(ch) & grid::Cell::kCharMask) | (flags << kFlagShift);
  cell.fg = e.pen.fg;
  cell.bg = e.pen.bg;
  if (wide) {
    grid::Cell& spacer = row[pos.col + 1];
    // The new spacer may land on the left half of another pair: a wide glyph at 4 covers 5, and if
    // 5 and 6 were a pair, column 6 must be blanked. This reads the old flags, so it has to
    // precede the assignment to spacer.word.
    if (pos.col + 2 < cols && spacer.has(grid::kWide) && row[pos.col + 2].has(grid::kWideSpacer)) {
      row[pos.col + 2].set_ch(U' ');
      row[pos.col + 2].set_flags(row[pos.col + 2].flags() & ~grid::kWideSpacer);
    }
    spacer.word = U' ' | ((e.pen.flags | grid::kWideSpacer) << kFlagShift);
    spacer.fg = e.pen.fg;
    spacer.bg = e.pen.bg;
  }
  return 1;
}

// Shifts the content of a rectangle and blanks what is uncovered. A positive downward moves rows
// towards the top, and a positive rightward moves columns towards the left.
int on_scrollrect(VTermRect rect, int downward, int rightward, void* user) {
  auto& e = impl_of(user);
  ScreenBuffer& s = *e.active;
  e.pen.refresh();
  const grid::Cell blank = e.pen.erased();
  const int height = rect.end_row - rect.start_row;
  const int width = rect.end_col - rect.start_col;
  if (height <= 0 || width <= 0) return 1;
  if (rightward == 0 && rect.start_col == 0 && rect.end_col == s.columns()) {
    // Only a scroll of the whole primary screen feeds the history.
    const bool whole = downward > 0 && e.on_primary() && rect.start_row == 0 && rect.end_row == s.lines();
    // Full-width scrolls go through scroll_lines, the one path here that can be given the history;
    // narrower rectangles are moved cell-wise below.
    s.scroll_lines(rect.start_row, rect.end_row, downward, blank, whole ? &e.history : nullptr);
    // No more lines can leave than the screen has: a scroll by 30 on 24 rows counts as 24.
    if (whole) e.lines_entered_history(std::min(downward, height));
    return 1;
  }
  // A shift as large as the rectangle leaves nothing to keep. Returning here also guarantees that
  // the source rectangle computed below is not empty.
  if (std::abs(downward) >= height || std::abs(rightward) >= width) {
    s.fill(rect.start_row, rect.end_row, rect.start_col, rect.end_col, blank);
    return 1;
  }
  // The source is the part that is still inside the rectangle after the shift. For rows 5 to 15
  // (end exclusive) and downward 3, rows 8 to 15 move to 5 and rows 12 to 15 are blanked; with -3,
  // rows 5 to 12 move to 8 and rows 5 to 8 are blanked.
  const int src_r0 = rect.start_row + std::max(downward, 0);
  const int src_r1 = rect.end_row + std::min(downward, 0);
  const int src_c0 = rect.start_col + std::max(rightward, 0);
  const int src_c1 = rect.end_col + std::min(rightward, 0);
  s.move_rect(src_r0 - downward, src_c0 - rightward, src_r0, src_r1, src_c0, src_c1);
  // The uncovered strips are filled after the move, since filling first would destroy cells that
  // are still to be copied.
  if (downward > 0) s.fill(rect.end_row - downward, rect.end_row, rect.start_col, rect.end_col, blank);
  if (downward < 0) s.fill(rect.start_row, rect.start_row - downward, rect.start_col, rect.end_col, blank);
  if (rightward > 0) s.fill(rect.start_row, rect.end_row, rect.end_col - rightward, rect.end_col, blank);
  if (rightward < 0) s.fill(rect.start_row, rect.end_row, rect.start_col, rect.start_col - rightward, blank);
  return 1;
}

// The size comes from src, and only the top left corner of dest is used.
int on_moverect(VTermRect dest, VTermRect src, void* user) {
  auto& e = impl_of(user);
  e.active->move_rect(dest.start_row, dest.start_col, src.start_row, src.end_row, src.start_col, src.end_col);
  return 1;
}

int on_erase(VTermRect rect, int /*selective*/, void* user) {
  auto& e = impl_of(user);
  e.pen.refresh();
  e.active->fill(rect.start_row, rect.end_row, rect.start_col, rect.end_col, e.pen.erased());
  return 1;
}

int on_initpen(void* user) {
  impl_of(user).pen = Pen{};
  return 1;
}

int on_setpenattr(VTermAttr attr, VTermValue* value, void* user) {
  auto& e = impl_of(user);
  // While a probe range is set, foreground and background colours are also copied into it in order
  // of arrival, stopping at probe_end. The attribute is applied to the pen either way.
  if (e.probe != nullptr && e.probe != e.probe_end &&
      (attr == VTERM_ATTR_FOREGROUND || attr == VTERM_ATTR_BACKGROUND))
    *e.probe++ = value->color;
  e.apply_attr(attr, *value);
  return attr > 0 && attr < VTERM_N_ATTRS ? 1 : 0;
}

int on_settermprop(VTermProp prop, VTermValue* value, void* user) {
  auto& e = impl_of(user);
  switch (prop) {
    case VTERM_PROP_ALTSCREEN:
      e.switch_screen(value->boolean != 0);
      return 1;
    case VTERM_PROP_TITLE:
      // A null string becomes an empty title rather than an unset one, so the dereference on the
      // next line has a value to read.
      e.title = value->string != nullptr ? std::string(value->string) : std::string();
      e.send(EventKind::title, *e.title);
      return 1;
    case VTERM_PROP_CURSORBLINK:
    case VTERM_PROP_CURSORSHAPE: {
      // libvterm re-sends both on every cursor restore; only changes count.
      int& kept = prop == VTERM_PROP_CURSORBLINK ? e.cursor_blink : e.cursor_shape;
      // VTermValue is a union, so the member read has to match the property: boolean for the
      // blink, number for the shape.
      const int now = prop == VTERM_PROP_CURSORBLINK ? value->boolean : value->number;
      if (kept != now) {
        kept = now;
        e.send(EventKind::cursor_blinking_change);
      }
      return 1;
    }
    case VTERM_PROP_MOUSE:
      e.send(EventKind::mouse_cursor_dirty);
      return 1;
    case VTERM_PROP_CURSORVISIBLE:  // the session draws its own cursor
    case VTERM_PROP_ICONNAME:
    case VTERM_PROP_REVERSE:
      return 1;
    default:
      return 0;
  }
}

int on_bell(void* user) {
  impl_of(user).send(EventKind::bell);
  return 1;
}

int on_resize(int rows, int cols, VTermPos* delta, void* user) {
  impl_of(user).resize_screens(rows, cols, delta->row);
  return 1;
}

// Copies exactly length bytes, so zero bytes survive and the event does not depend on libvterm's
// buffer.
void on_output(const char* bytes, std::size_t length, void* user) {
  impl_of(user).send(EventKind::pty_write, std::string(bytes, length));
}

int on_fallback_osc(const char* command, std::size_t length, void* user) {
  return handle_unrecognised_osc(impl_of(user), command, length);
}

int on_fallback_csi(const char* leader, const long args[], int argcount, const char* intermed, char command,
                    void* user) {
  return handle_unrecognised_csi(impl_of(user), leader, args, argcount, intermed, command);
}

// libvterm skips null entries. Designated initialisers must keep the order in which the struct
// declares its members.
const VTermStateCallbacks kStateCallbacks = {
    .putglyph = on_putglyph,
    .movecursor = nullptr,  // the cursor is read from the state when asked
    .scrollrect = on_scrollrect,
    .moverect = on_moverect,
    .erase = on_erase,
    .initpen = on_initpen,
    .setpenattr = on_setpenattr,
    .settermprop = on_settermprop,
    .bell = on_bell,
    .resize = on_resize,
    .setlineinfo = nullptr,
};

const VTermParserCallbacks kFallbacks = {
    .text = nullptr,
    .control = nullptr,
    .escape = nullptr,
    .csi = on_fallback_csi,
    .osc = on_fallback_osc,
    .dcs = nullptr,
    .resize = nullptr,
};

}  // namespace

void attach_vterm_callbacks(Emulator::Impl& impl) {
  vterm_state_set_callbacks(impl.state, &kStateCallbacks, &impl);
  vterm_state_set_unrecognised_fallbacks(impl.state, &kFallbacks, &impl);
  vterm_output_set_callback(impl.vt, on_output, &impl);
}

}  // namespace velmo::emulator
