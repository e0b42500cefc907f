#include "emulator/vterm_pen.hpp"

namespace velmo::emulator {

// The attribute decides which member of the value union is read; attributes without a field are
// ignored.
void VtermPen::record(VTermAttr attr, const VTermValue& value) {
  switch (attr) {
    case VTERM_ATTR_BOLD: bold = value.boolean != 0; return;
    case VTERM_ATTR_UNDERLINE: underline = value.number; return;
    case VTERM_ATTR_ITALIC: italic = value.boolean != 0; return;
    case VTERM_ATTR_BLINK: blink = value.boolean != 0; return;
    case VTERM_ATTR_REVERSE: reverse = value.boolean != 0; return;
    case VTERM_ATTR_STRIKE: strike = value.boolean != 0; return;
    case VTERM_ATTR_FONT: font = value.number; return;
    case VTERM_ATTR_FOREGROUND: fg = value.color; return;
    case VTERM_ATTR_BACKGROUND: bg = value.color; return;
    default: return;
  }
}

namespace {

void append_color(std::string& out, int base, const VTermColor& c) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return;  // SGR 0 set it
  out += out.empty() ? "\x1b[" : ";";
  out += std::to_string(base);
  if (VTERM_COLOR_IS_INDEXED(&c)) {
    out += ";5;" + std::to_string(c.indexed.idx);
  } else {
    out += ";2;" + std::to_string(c.rgb.red) + ";" + std::to_string(c.rgb.green) + ";" + std::to_string(c.rgb.blue);
  }
}

}  // namespace

std::string VtermPen::as_sgr() const {
  // libvterm 0.1.4 has room for 16 parameters (colon parts included) and
  // overruns its array on a 17th, so attributes and colours go in two SGRs:
  // at most 9 parameters in the first, 10 in the second.
  std::string out = "\x1b[0";
  if (bold) out += ";1";
  if (italic) out += ";3";
  if (underline == 1) out += ";4";
  else if (underline == 2) out += ";21";
  else if (underline == 3) out += ";4:3";
  if (blink) out += ";5";
  if (reverse) out += ";7";
  if (strike) out += ";9";
  if (font > 0 && font < 10) out += ";" + std::to_string(10 + font);
  out += 'm';
  std::string colours;
  append_color(colours, 38, fg);
  append_color(colours, 48, bg);
  if (!colours.empty()) out += colours + 'm';
  return out;
}

}  // namespace velmo::emulator
