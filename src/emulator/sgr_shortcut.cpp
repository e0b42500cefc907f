// SGR is most of what libvterm's state layer spends its time on in coloured
// output. Plain SGRs ("CSI digits and ; m", right after another CSI) are
// applied here instead, through the same path as libvterm's pen callbacks;
// libvterm's pen is then behind ours, and is given ours as one SGR before
// any sequence that could read or save it (GroundTracker stops there).

#include "emulator/emulator_impl.hpp"

#include <array>

namespace velmo::emulator {
namespace {

constexpr int kMaxArgs = 16;       // libvterm's own limit
constexpr long kMissing = -1;      // an empty parameter: SGR 0 to libvterm
constexpr long kLargestArg = 65535;

}  // namespace

void Emulator::Impl::probe_colors() {
  // The colours libvterm gives each SGR colour form, learnt from libvterm
  // itself so that the shortcut reports exactly what it would.
  std::string sgrs;
  for (int i = 0; i < 8; ++i) sgrs += "\x1b[" + std::to_string(30 + i) + "m";
  for (int i = 0; i < 8; ++i) sgrs += "\x1b[" + std::to_string(90 + i) + "m";
  for (int i = 0; i < 8; ++i) sgrs += "\x1b[" + std::to_string(40 + i) + "m";
  for (int i = 0; i < 8; ++i) sgrs += "\x1b[" + std::to_string(100 + i) + "m";
  for (int i = 0; i < 256; ++i) sgrs += "\x1b[38;5;" + std::to_string(i) + "m";
  for (int i = 0; i < 256; ++i) sgrs += "\x1b[48;5;" + std::to_string(i) + "m";
  sgrs += "\x1b[39;49m";
  std::array<VTermColor, 16 + 16 + 256 + 256 + 2> seen{};
  probe = seen.data();
  probe_end = seen.data() + seen.size();
  write_to_vterm(sgrs);
  write_to_vterm("\x1b[0m");
  probe = probe_end = nullptr;
  const VTermColor* at = seen.data();
  std::copy_n(at, 16, ansi_fg.begin()), at += 16;
  std::copy_n(at, 16, ansi_bg.begin()), at += 16;
  std::copy_n(at, 256, palette_fg.begin()), at += 256;
  std::copy_n(at, 256, palette_bg.begin()), at += 256;
  default_fg = at[0];
  default_bg = at[1];
}

void Emulator::Impl::apply_attr(VTermAttr attr, const VTermValue& value) {
  vterm_pen.record(attr, value);
  pen.apply(attr, value);
  // Without the fast paths the pen is converted at once, so that tests
  // comparing both ways cover the deferred conversion.
  if (!fast_text) pen.refresh();
}

bool Emulator::Impl::apply_plain_sgr(const std::uint8_t* params, std::size_t size,
                                     const std::uint8_t* before, std::size_t before_size) {
  std::array<long, kMaxArgs> args;
  int count = 0;
  const std::uint8_t* p = params;
  const std::uint8_t* const stop = params + size;
  for (;;) {
    long arg = kMissing;
    if (p < stop && static_cast<unsigned>(*p - '0') <= 9) {
      arg = 0;
      int digits = 0;
      do {
        arg = arg * 10 + (*p++ - '0');
      } while (p < stop && static_cast<unsigned>(*p - '0') <= 9 && ++digits < 6);
      if (arg > kLargestArg) return false;
    }
    if (count == kMaxArgs) return false;
    args[static_cast<std::size_t>(count++)] = arg;
    if (p == stop) break;
    if (*p++ != ';') return false;
  }
  auto byte = [&](int k) { return k < count && args[k] >= 0 && args[k] <= 255; };
  // Only forms whose meaning to libvterm 0.1.4 is certain; anything else
  // goes to libvterm.
  for (int k = 0; k < count;) {
    const long a = args[k];
    if (a == 38 || a == 48) {
      if (k + 2 < count && args[k + 1] == 5 && byte(k + 2)) k += 3;
      else if (k + 4 < count && args[k + 1] == 2 && byte(k + 2) && byte(k + 3) && byte(k + 4)) k += 5;
      else return false;
      continue;
    }
    const bool known = a == kMissing || a == 0 || a == 1 || a == 3 || a == 4 || a == 5 || a == 7 || a == 9 ||
                       (a >= 10 && a <= 25 && a != 20) || a == 27 || a == 29 || (a >= 30 && a <= 37) || a == 39 ||
                       (a >= 40 && a <= 47) || a == 49 || (a >= 90 && a <= 97) || (a >= 100 && a <= 107);
    if (!known) return false;
    ++k;
  }
  write_to_vterm(before, before_size);
  // The same changes libvterm's pen callbacks would make (Pen::apply and
  // VtermPen::record), written out for speed.
  VtermPen& v = vterm_pen;
  auto flag = [&](std::uint32_t f, bool on) { set_pen_flag(pen.flags, f, on); };
  for (int k = 0; k < count;) {
    const long a = args[k];
    switch (a) {
      case kMissing:
      case 0:
        v.bold = v.italic = v.blink = v.reverse = v.strike = false;
        v.underline = v.font = 0;
        v.fg = default_fg;
        v.bg = default_bg;
        pen.flags = 0;
        pen.set_fg(default_fg);
        pen.set_bg(default_bg);
        break;
      case 38:
      case 48: {
        VTermColor c;
        if (args[k + 1] == 5) {
          c = (a == 38 ? palette_fg : palette_bg)[static_cast<std::size_t>(args[k + 2])];
          k += 3;
        } else {
          c.type = VTERM_COLOR_RGB;
          c.rgb.red = static_cast<std::uint8_t>(args[k + 2]);
          c.rgb.green = static_cast<std::uint8_t>(args[k + 3]);
          c.rgb.blue = static_cast<std::uint8_t>(args[k + 4]);
          k += 5;
        }
        if (a == 38) v.fg = c, pen.set_fg(c);
        else v.bg = c, pen.set_bg(c);
        continue;
      }
      case 1: case 22: v.bold = a == 1; flag(grid::kBold, v.bold); break;
      case 3: case 23: v.italic = a == 3; flag(grid::kItalic, v.italic); break;
      case 4: case 21: case 24: {
        v.underline = a == 4 ? 1 : a == 21 ? 2 : 0;
        pen.flags &= ~(grid::kUnderline | grid::kDoubleUnderline | grid::kCurlyUnderline);
        if (v.underline == 1) pen.flags |= grid::kUnderline;
        else if (v.underline == 2) pen.flags |= grid::kDoubleUnderline;
        break;
      }
      case 5: case 25: v.blink = a == 5; break;
      case 7: case 27: v.reverse = a == 7; flag(grid::kInverse, v.reverse); break;
      case 9: case 29: v.strike = a == 9; flag(grid::kStrikeout, v.strike); break;
      case 39: v.fg = default_fg; pen.set_fg(default_fg); break;
      case 49: v.bg = default_bg; pen.set_bg(default_bg); break;
      default:
        if (a >= 10 && a <= 19) {
          v.font = static_cast<int>(a - 10);
        } else if (a >= 30 && a <= 37) {
          v.fg = ansi_fg[static_cast<std::size_t>(a - 30)], pen.set_fg(v.fg);
        } else if (a >= 90 && a <= 97) {
          v.fg = ansi_fg[static_cast<std::size_t>(a - 90 + 8)], pen.set_fg(v.fg);
        } else if (a >= 40 && a <= 47) {
          v.bg = ansi_bg[static_cast<std::size_t>(a - 40)], pen.set_bg(v.bg);
        } else if (a >= 100 && a <= 107) {
          v.bg = ansi_bg[static_cast<std::size_t>(a - 100 + 8)], pen.set_bg(v.bg);
        }
        break;
    }
    ++k;
  }
  vterm_pen_behind = true;
  tracker.set_pen_behind(true);
  return true;
}

void Emulator::Impl::catch_up_vterm_pen(const std::uint8_t* before, std::size_t before_size) {
  if (!vterm_pen_behind) return write_to_vterm(before, before_size);
  vterm_pen_behind = false;
  tracker.set_pen_behind(false);
  // One write: text that ends a write is drawn differently by libvterm from
  // text that goes on into a sequence.
  std::string bytes(reinterpret_cast<const char*>(before), before_size);
  bytes += vterm_pen.as_sgr();
  write_to_vterm(bytes);
}

}  // namespace velmo::emulator
