#pragma once
// libvterm's own pen as it last reported it (or as it would be after the
// SGRs the emulator applied without it), so that it can be given back to
// libvterm as one SGR before anything in libvterm reads or saves it.

#include <vterm.h>

#include <string>

namespace velmo::emulator {

struct VtermPen {
  bool bold = false, italic = false, blink = false, reverse = false, strike = false;
  int underline = 0;
  int font = 0;
  VTermColor fg{};
  VTermColor bg{};

  void record(VTermAttr attr, const VTermValue& value);
  // "\x1b[0;...m" and, for colours, "\x1b[38;...;48;...m": sets libvterm's
  // pen to this one.
  std::string as_sgr() const;
};

}  // namespace velmo::emulator
