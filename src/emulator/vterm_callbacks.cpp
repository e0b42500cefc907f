// libvterm's state layer drives the screen model through these callbacks.
// They run once per glyph or operation, so they stay small and allocate
// nothing. They also tell where text wrapped onto the next row: a glyph put
// at the start of a row right after one that filled the row above (or did
// not fit on it), with no cursor motion between.

#include "emulator/vterm_callbacks.hpp"

#include "emulator/vterm_driver.hpp"

#include <algorithm>
#include <cstdlib>

namespace velmo::emulator {

grid::Cell VtermDriver::style() {
  pen_.refresh();
  return grid::Cell::make(U' ', pen_.fg, pen_.bg, pen_.flags);
}

void VtermDriver::put_glyph(const VTermGlyphInfo& info, VTermPos pos) {
  if (muted_) return;
  const int columns = screen_.columns();
  const int row_width = info.dwl ? columns / 2 : columns;
  if (detect_wraps_ && last_.valid && pos.col == 0 && last_.end + info.width > last_.width) {
    const int used = std::min(last_.end, last_.width);
    if (last_.scrolls == 0 && pos.row == last_.row + 1) {
      screen_.set_continued(last_.row, used);
    } else if (last_.scrolls == 1 && pos.row == last_.row) {
      if (last_.scrolled_off) screen_.set_history_newest_continued(used);
      else screen_.set_continued(last_.row - 1, used);
    }
  }
  const int end = pos.col + info.width;
  if (detect_wraps_ && may_wrap_after(end, row_width)) {
    last_ = {.valid = true, .row = pos.row, .column = pos.col, .end = end, .width = row_width};
  } else {
    last_.valid = false;
  }
  pen_.refresh();
  // Combining characters are not kept.
  screen_.put_glyph(pos.row, pos.col, info.chars[0], info.width, pen_.flags, pen_.fg, pen_.bg);
}

void VtermDriver::move_cursor(VTermPos pos) {
  if (muted_ || !last_.valid) return;
  // The end of a write reports the cursor after its last glyph, or on it
  // when that filled the row (and the next one wraps).
  const bool after = pos.row == last_.row && pos.col == last_.end;
  const bool waiting = pos.row == last_.row && pos.col == last_.column && last_.end >= last_.width;
  if (!after && !waiting) last_.valid = false;
}

void VtermDriver::scroll_rect(VTermRect rect, int downward, int rightward) {
  if (muted_) return;
  if (last_.valid && rightward == 0) {
    // A line feed moves the row of the last glyph up.
    const bool line_feed = downward == 1 && rect.start_col == 0 && rect.end_col == screen_.columns() &&
                           last_.row >= rect.start_row && last_.row < rect.end_row;
    if (line_feed) {
      ++last_.scrolls;
      last_.scrolled_off = last_.row == rect.start_row && rect.start_row == 0 && rect.end_row == screen_.lines() &&
                           !screen_.alternate_shown();
    } else {
      last_.valid = false;
    }
  }
  pen_.refresh();
  screen_.scroll(rect.start_row, rect.end_row, rect.start_col, rect.end_col, downward, rightward, pen_.erased());
}

void VtermDriver::move_rect(VTermRect dest, VTermRect src) {
  if (muted_) return;
  screen_.move(dest.start_row, dest.start_col, src.start_row, src.end_row, src.start_col, src.end_col);
}

void VtermDriver::erase(VTermRect rect) {
  if (muted_) return;
  pen_.refresh();
  screen_.erase(rect.start_row, rect.end_row, rect.start_col, rect.end_col, pen_.erased());
}

void VtermDriver::set_pen_attr(VTermAttr attr, const VTermValue& value) {
  if (probe_ != nullptr && probe_ != probe_end_ && (attr == VTERM_ATTR_FOREGROUND || attr == VTERM_ATTR_BACKGROUND))
    *probe_++ = value.color;
  vterm_pen_.record(attr, value);
  pen_.apply(attr, value);
  // Without the fast paths the pen is converted at once, so that tests
  // comparing both ways cover the deferred conversion.
  if (!fast_) pen_.refresh();
}

bool VtermDriver::set_term_prop(VTermProp prop, const VTermValue& value) {
  switch (prop) {
    case VTERM_PROP_ALTSCREEN:
      last_.valid = false;
      // libvterm's cursor is still the primary screen's.
      screen_.show_alternate(value.boolean != 0, cursor_place());
      return true;
    case VTERM_PROP_TITLE:
      properties_.set_title(value.string != nullptr ? value.string : "");
      return true;
    case VTERM_PROP_CURSORBLINK: properties_.set_cursor_blink(value.boolean != 0); return true;
    case VTERM_PROP_CURSORSHAPE: properties_.set_cursor_shape(value.number); return true;
    case VTERM_PROP_MOUSE:
      properties_.send(EventKind::mouse_cursor_dirty);
      return true;
    case VTERM_PROP_CURSORVISIBLE:  // the session draws its own cursor
    case VTERM_PROP_ICONNAME:
    case VTERM_PROP_REVERSE:
      return true;
    default:
      return false;
  }
}

bool VtermDriver::unrecognised_osc(const char* command, std::size_t length) {
  // libvterm 0.1.4 passes -1 when a string's ST is cut between writes or
  // broken by a control character: a string is never longer than the write
  // in progress or libvterm's own string buffer.
  if (command == nullptr || length > std::max(writing_, kVtermStringBuffer)) return false;
  return properties_.osc(std::string_view(command, length));
}

bool VtermDriver::unrecognised_csi(const char* leader, const long args[], int argcount, const char* intermed,
                                   char command) {
  if (command != 't' || (leader != nullptr && leader[0] != '\0') || (intermed != nullptr && intermed[0] != '\0') ||
      argcount < 1)
    return false;
  return properties_.window_operation(CSI_ARG_OR(args[0], 0), screen_.lines(), screen_.columns());
}

namespace {

VtermDriver& driver_of(void* user) { return *static_cast<VtermDriver*>(user); }

// The two that come for nearly every character: one call each, not two.
[[gnu::flatten]] int on_putglyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
  driver_of(user).put_glyph(*info, pos);
  return 1;
}

[[gnu::flatten]] int on_movecursor(VTermPos pos, VTermPos /*oldpos*/, int /*visible*/, void* user) {
  driver_of(user).move_cursor(pos);
  return 1;
}

int on_scrollrect(VTermRect rect, int downward, int rightward, void* user) {
  driver_of(user).scroll_rect(rect, downward, rightward);
  return 1;
}

int on_moverect(VTermRect dest, VTermRect src, void* user) {
  driver_of(user).move_rect(dest, src);
  return 1;
}

int on_erase(VTermRect rect, int /*selective*/, void* user) {
  driver_of(user).erase(rect);
  return 1;
}

int on_initpen(void* user) {
  driver_of(user).init_pen();
  return 1;
}

int on_setpenattr(VTermAttr attr, VTermValue* value, void* user) {
  driver_of(user).set_pen_attr(attr, *value);
  return attr > 0 && attr < VTERM_N_ATTRS ? 1 : 0;
}

int on_settermprop(VTermProp prop, VTermValue* value, void* user) {
  return driver_of(user).set_term_prop(prop, *value) ? 1 : 0;
}

int on_bell(void* user) {
  driver_of(user).bell();
  return 1;
}

// The driver resizes the screen model itself, before libvterm.
int on_resize(int /*rows*/, int /*cols*/, VTermPos* /*delta*/, void* /*user*/) { return 1; }

void on_output(const char* bytes, std::size_t length, void* user) {
  driver_of(user).output(std::string_view(bytes, length));
}

int on_fallback_osc(const char* command, std::size_t length, void* user) {
  return driver_of(user).unrecognised_osc(command, length) ? 1 : 0;
}

int on_fallback_csi(const char* leader, const long args[], int argcount, const char* intermed, char command,
                    void* user) {
  return driver_of(user).unrecognised_csi(leader, args, argcount, intermed, command) ? 1 : 0;
}

const VTermStateCallbacks kStateCallbacks = {
    .putglyph = on_putglyph,
    .movecursor = on_movecursor,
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

void attach_vterm_callbacks(VtermDriver& driver, VTerm* vt, VTermState* state) {
  vterm_state_set_callbacks(state, &kStateCallbacks, &driver);
  vterm_state_set_unrecognised_fallbacks(state, &kFallbacks, &driver);
  vterm_output_set_callback(vt, on_output, &driver);
}

}  // namespace velmo::emulator
