#pragma once
// The pen that new glyphs are drawn with, in the cell record's own terms,
// and the mapping from libvterm's colours and attributes onto it.

#include "grid/cell.hpp"

#include <vterm.h>

#include <cstdint>

namespace velmo::emulator {

struct Pen {
  grid::Color fg = grid::Color::default_foreground();
  grid::Color bg = grid::Color::default_background();
  std::uint32_t flags = 0;

  // What an erase leaves behind: a blank that keeps only the background.
  grid::Cell erased() const { return grid::Cell::make(U' ', grid::Color::default_foreground(), bg); }
  // Applies one attribute change; false when the attribute is not one we keep.
  bool apply(VTermAttr attr, const VTermValue& value);
};

// Inline: libvterm calls for every colour of every SGR.
inline grid::Color to_color(const VTermColor& color) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&color)) return grid::Color::default_foreground();
  if (VTERM_COLOR_IS_DEFAULT_BG(&color)) return grid::Color::default_background();
  if (VTERM_COLOR_IS_INDEXED(&color)) return grid::Color::indexed(color.indexed.idx);
  return grid::Color::rgb(color.rgb.red, color.rgb.green, color.rgb.blue);
}

inline void set_pen_flag(std::uint32_t& flags, std::uint32_t flag, bool on) {
  flags = on ? (flags | flag) : (flags & ~flag);
}

inline bool Pen::apply(VTermAttr attr, const VTermValue& value) {
  // Colours first and without a jump table: they are most of every SGR.
  if (attr == VTERM_ATTR_FOREGROUND) {
    fg = to_color(value.color);
    return true;
  }
  if (attr == VTERM_ATTR_BACKGROUND) {
    bg = to_color(value.color);
    return true;
  }
  switch (attr) {
    case VTERM_ATTR_BOLD: set_pen_flag(flags, grid::kBold, value.boolean != 0); return true;
    case VTERM_ATTR_ITALIC: set_pen_flag(flags, grid::kItalic, value.boolean != 0); return true;
    case VTERM_ATTR_REVERSE: set_pen_flag(flags, grid::kInverse, value.boolean != 0); return true;
    case VTERM_ATTR_STRIKE: set_pen_flag(flags, grid::kStrikeout, value.boolean != 0); return true;
    case VTERM_ATTR_UNDERLINE:
      // 1 single, 2 double, 3 curly: only the single style is drawn.
      flags &= ~(grid::kUnderline | grid::kDoubleUnderline | grid::kCurlyUnderline);
      if (value.number == 1) flags |= grid::kUnderline;
      else if (value.number == 2) flags |= grid::kDoubleUnderline;
      else if (value.number == 3) flags |= grid::kCurlyUnderline;
      return true;
    default: return false;  // blink, font: nothing in the cell record shows them
  }
}

}  // namespace velmo::emulator
