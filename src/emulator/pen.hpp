#pragma once
// The pen that new glyphs are drawn with, in the cell record's own terms,
// and the mapping from libvterm's colours and attributes onto it. SGR-heavy
// output sets colours far more often than it draws with them, so colours are
// kept as libvterm gave them and converted only when next used.

#include "grid/cell.hpp"

#include <vterm.h>

#include <cstdint>

namespace velmo::emulator {

struct Pen {
  // Current after refresh().
  grid::Color fg = grid::Color::default_foreground();
  grid::Color bg = grid::Color::default_background();
  std::uint32_t flags = 0;

  // What an erase leaves behind: a blank that keeps only the background.
  grid::Cell erased() const { return grid::Cell::make(U' ', grid::Color::default_foreground(), bg); }
  // Applies one attribute change; false when the attribute is not one we keep.
  bool apply(VTermAttr attr, const VTermValue& value);
  // Converts colours set since the last use.
  void refresh();
  void set_fg(const VTermColor& c) { vterm_fg_ = c, fg_stale_ = true; }
  void set_bg(const VTermColor& c) { vterm_bg_ = c, bg_stale_ = true; }

 private:
  VTermColor vterm_fg_{};
  VTermColor vterm_bg_{};
  bool fg_stale_ = false;
  bool bg_stale_ = false;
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
    vterm_fg_ = value.color;
    fg_stale_ = true;
    return true;
  }
  if (attr == VTERM_ATTR_BACKGROUND) {
    vterm_bg_ = value.color;
    bg_stale_ = true;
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

inline void Pen::refresh() {
  if (fg_stale_) fg = to_color(vterm_fg_), fg_stale_ = false;
  if (bg_stale_) bg = to_color(vterm_bg_), bg_stale_ = false;
}

}  // namespace velmo::emulator
