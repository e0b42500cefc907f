// SGR is most of what libvterm's state layer spends its time on in coloured
// output. Plain SGRs ("CSI digits and ; m") are applied here instead,
// through the same changes as libvterm's pen callbacks make; libvterm's pen
// is then behind ours, and is given ours as SGRs before anything that saves
// or reports it (a save of the cursor, a status request for the pen).
//
// libvterm 0.1.4 does not know SGR 58 (underline colour): it reads the
// parameters of its semicolon forms ("58;5;N", "58;2;R;G;B") as
// attributes of their own. The whole group is consumed here; the colour
// itself is not kept (the cell record has no room for it).

#include "emulator/vterm_driver.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace velmo::emulator {
namespace {

constexpr std::size_t kMaxArgs = 16;  // libvterm's own limit
constexpr long kMissing = -1;         // an empty parameter: SGR 0 to libvterm
constexpr long kLargestArg = 65535;

// The parameters of `sgr` ("ESC [ ... m"), each as its bytes.
struct Params {
  std::array<std::span<const std::uint8_t>, kMaxArgs + 1> text;
  std::size_t count = 0;
  bool plain = true;  // digits only in each
};

bool split_params(std::span<const std::uint8_t> sgr, Params& out) {
  if (sgr.size() < 3 || sgr[0] != 0x1b || sgr[1] != '[' || sgr.back() != 'm') return false;
  const auto body = sgr.subspan(2, sgr.size() - 3);
  std::size_t start = 0;
  for (std::size_t i = 0; i <= body.size(); ++i) {
    if (i < body.size() && body[i] != ';') {
      const std::uint8_t c = body[i];
      if (c == ':') out.plain = false;
      else if (c < '0' || c > '9') return false;  // controls and the like: libvterm's own business
      continue;
    }
    if (out.count == out.text.size()) return false;
    out.text[out.count++] = body.subspan(start, i - start);
    start = i + 1;
  }
  return true;
}

// The parameters that belong to the colour SGR (38, 48 or 58) at `i`
// when `next` is the parameter after it: "5;N" or "2;R;G;B", as libvterm
// reads them, cut at `count`.
std::size_t color_group(std::size_t i, std::size_t count, long next) {
  const std::size_t group = next == 5 ? 3 : next == 2 ? 5 : 1;
  return std::min(count, i + group) - i;
}

long number(std::span<const std::uint8_t> param) {
  if (param.empty() || param.size() > 5) return -1;
  long value = 0;
  for (const std::uint8_t c : param) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Removes the semicolon forms of SGR 58 with their parameters; whether
// there were any. The parameters of other colours are stepped over whole:
// a 58 among them is a colour.
bool drop_underline_colors(Params& params) {
  bool dropped = false;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < params.count;) {
    const long a = number(params.text[i]);
    std::size_t group = 1;
    if (a == 38 || a == 48 || a == 58)
      group = color_group(i, params.count, i + 1 < params.count ? number(params.text[i + 1]) : -1);
    if (a == 58) {
      dropped = true;
    } else {
      for (std::size_t k = i; k < i + group; ++k) params.text[kept++] = params.text[k];
    }
    i += group;
  }
  params.count = kept;
  return dropped;
}

// Every SGR colour form, one SGR each: the 16 foreground and the 16
// background colours, the 256 of each palette, then both defaults. Made at
// compile time: every emulator sends it to its libvterm once.
struct ColorProbe {
  std::array<char, 8192> text{};
  std::size_t size = 0;
  constexpr void add(std::string_view s) {
    for (const char c : s) text[size++] = c;
  }
  constexpr void add_number(int n) {
    char digits[4] = {};
    int d = 0;
    do {
      digits[d++] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n > 0);
    while (d > 0) text[size++] = digits[--d];
  }
  constexpr void add_sgr(std::string_view prefix, int n) {
    add("\x1b[");
    add(prefix);
    add_number(n);
    add("m");
  }
};
constexpr ColorProbe kColorProbe = [] {
  ColorProbe p;
  for (int i = 0; i < 8; ++i) p.add_sgr("", 30 + i);
  for (int i = 0; i < 8; ++i) p.add_sgr("", 90 + i);
  for (int i = 0; i < 8; ++i) p.add_sgr("", 40 + i);
  for (int i = 0; i < 8; ++i) p.add_sgr("", 100 + i);
  for (int i = 0; i < 256; ++i) p.add_sgr("38;5;", i);
  for (int i = 0; i < 256; ++i) p.add_sgr("48;5;", i);
  p.add("\x1b[39;49m");
  return p;
}();

}  // namespace

void VtermDriver::probe_colors() {
  // The colours libvterm gives each SGR colour form, learnt from libvterm
  // itself so that the SGRs applied here report exactly what it would.
  const std::string_view sgrs(kColorProbe.text.data(), kColorProbe.size);
  std::array<VTermColor, 16 + 16 + 256 + 256 + 2> seen{};
  probe_ = seen.data();
  probe_end_ = seen.data() + seen.size();
  write(sgrs);
  write(std::string_view("\x1b[0m"));
  probe_ = probe_end_ = nullptr;
  const VTermColor* at = seen.data();
  std::copy_n(at, 16, ansi_fg_.begin()), at += 16;
  std::copy_n(at, 16, ansi_bg_.begin()), at += 16;
  std::copy_n(at, 256, palette_fg_.begin()), at += 256;
  std::copy_n(at, 256, palette_bg_.begin()), at += 256;
  default_fg_ = at[0];
  default_bg_ = at[1];
}

namespace {

// The parameters of a plain SGR ("ESC [ digits and ; m", at most 16 of
// them, none above 65535) as numbers into `args`; their count, or -1 for
// any other form.
int plain_args(std::span<const std::uint8_t> sgr, std::array<long, kMaxArgs>& args, bool& underline_color) {
  if (sgr.size() < 3 || sgr[0] != 0x1b || sgr[1] != '[' || sgr.back() != 'm') return -1;
  const std::uint8_t* p = sgr.data() + 2;
  const std::uint8_t* const stop = sgr.data() + sgr.size() - 1;
  int count = 0;
  for (;;) {
    long arg = kMissing;
    if (p < stop && static_cast<unsigned>(*p - '0') <= 9) {
      arg = 0;
      int digits = 0;
      do {
        arg = arg * 10 + (*p++ - '0');
      } while (p < stop && static_cast<unsigned>(*p - '0') <= 9 && ++digits < 6);
      if (arg > kLargestArg) return -1;
    }
    if (count == static_cast<int>(kMaxArgs)) return -1;
    underline_color |= arg == 58;
    args[static_cast<std::size_t>(count++)] = arg;
    if (p == stop) return count;
    if (*p++ != ';') return -1;
  }
}

// The same for numbers in `args`; the count left.
int drop_underline_color_args(std::array<long, kMaxArgs>& args, int count, bool& dropped) {
  const std::size_t n = static_cast<std::size_t>(count);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n;) {
    const long a = args[i];
    std::size_t group = 1;
    if (a == 38 || a == 48 || a == 58) group = color_group(i, n, i + 1 < n ? args[i + 1] : -1);
    if (a == 58) {
      dropped = true;
    } else {
      for (std::size_t k = i; k < i + group; ++k) args[kept++] = args[k];
    }
    i += group;
  }
  return static_cast<int>(kept);
}

}  // namespace

void VtermDriver::sgr(std::span<const std::uint8_t> bytes) {
  std::array<long, kMaxArgs> args;
  bool underline_color = false;
  int count = plain_args(bytes, args, underline_color);
  if (count < 0) return sgr_in_other_form(bytes);
  bool dropped = false;
  if (underline_color) count = drop_underline_color_args(args, count, dropped);
  if (dropped && count == 0) {
    // Nothing else in it; but libvterm would have ended its text run here,
    // and text on either side must not reach it as one write.
    flush();
    return;
  }
  const std::span<const long> kept(args.data(), static_cast<std::size_t>(count));
  if (fast_) {
    // Text before it is drawn with the pen as it was.
    flush();
    if (apply_sgr(kept)) return;
  }
  if (!dropped) return sgr_through_vterm(bytes);
  std::string rewritten = "\x1b[";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) rewritten += ';';
    if (kept[i] != kMissing) rewritten += std::to_string(kept[i]);
  }
  rewritten += 'm';
  sgr_through_vterm({reinterpret_cast<const std::uint8_t*>(rewritten.data()), rewritten.size()});
}

void VtermDriver::sgr_in_other_form(std::span<const std::uint8_t> bytes) {
  Params params;
  if (!split_params(bytes, params) || !drop_underline_colors(params)) return sgr_through_vterm(bytes);
  if (params.count == 0) {
    flush();
    return;
  }
  std::string rewritten = "\x1b[";
  for (std::size_t i = 0; i < params.count; ++i) {
    if (i > 0) rewritten += ';';
    rewritten.append(reinterpret_cast<const char*>(params.text[i].data()), params.text[i].size());
  }
  rewritten += 'm';
  sgr_through_vterm({reinterpret_cast<const std::uint8_t*>(rewritten.data()), rewritten.size()});
}

void VtermDriver::sgr_through_vterm(std::span<const std::uint8_t> bytes) {
  // libvterm reports parts of its own pen for some SGRs (a colour it
  // cannot read, say): it must have ours first.
  if (pen_behind_) {
    flush();
    catch_up_pen();
  }
  queue(bytes);
}

bool VtermDriver::apply_sgr(std::span<const long> args) {
  const std::size_t count = args.size();
  auto byte = [&](std::size_t k) { return k < count && args[k] >= 0 && args[k] <= 255; };
  // Only forms whose meaning to libvterm 0.1.4 is certain; anything else
  // goes to libvterm.
  for (std::size_t k = 0; k < count;) {
    const long a = args[k];
    if (a == 38 || a == 48) {
      if (k + 2 < count && args[k + 1] == 5 && byte(k + 2)) k += 3;
      else if (k + 4 < count && args[k + 1] == 2 && byte(k + 2) && byte(k + 3) && byte(k + 4)) k += 5;
      else return false;
      continue;
    }
    const bool known = a == kMissing || a == 0 || a == 1 || a == 3 || a == 4 || a == 5 || a == 7 || a == 9 ||
                       (a >= 10 && a <= 25 && a != 20) || a == 27 || a == 29 || (a >= 30 && a <= 37) || a == 39 ||
                       (a >= 40 && a <= 47) || a == 49 || a == 59 || (a >= 90 && a <= 97) || (a >= 100 && a <= 107);
    if (!known) return false;
    ++k;
  }
  // The same changes libvterm's pen callbacks would make (Pen::apply and
  // VtermPen::record), written out for speed.
  VtermPen& v = vterm_pen_;
  Pen& pen = pen_;
  auto flag = [&](std::uint32_t f, bool on) { set_pen_flag(pen.flags, f, on); };
  for (std::size_t k = 0; k < count;) {
    const long a = args[k];
    switch (a) {
      case kMissing:
      case 0:
        v.bold = v.italic = v.blink = v.reverse = v.strike = false;
        v.underline = v.font = 0;
        v.fg = default_fg_;
        v.bg = default_bg_;
        pen.flags = 0;
        pen.set_fg(default_fg_);
        pen.set_bg(default_bg_);
        break;
      case 38:
      case 48: {
        VTermColor c;
        if (args[k + 1] == 5) {
          c = (a == 38 ? palette_fg_ : palette_bg_)[static_cast<std::size_t>(args[k + 2])];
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
      case 39: v.fg = default_fg_; pen.set_fg(default_fg_); break;
      case 49: v.bg = default_bg_; pen.set_bg(default_bg_); break;
      case 59: break;  // the underline colour, not kept
      default:
        if (a >= 10 && a <= 19) {
          v.font = static_cast<int>(a - 10);
        } else if (a >= 30 && a <= 37) {
          v.fg = ansi_fg_[static_cast<std::size_t>(a - 30)], pen.set_fg(v.fg);
        } else if (a >= 90 && a <= 97) {
          v.fg = ansi_fg_[static_cast<std::size_t>(a - 90 + 8)], pen.set_fg(v.fg);
        } else if (a >= 40 && a <= 47) {
          v.bg = ansi_bg_[static_cast<std::size_t>(a - 40)], pen.set_bg(v.bg);
        } else if (a >= 100 && a <= 107) {
          v.bg = ansi_bg_[static_cast<std::size_t>(a - 100 + 8)], pen.set_bg(v.bg);
        }
        break;
    }
    ++k;
  }
  pen_behind_ = true;
  return true;
}

void VtermDriver::catch_up_pen() {
  if (!pen_behind_) return;
  pen_behind_ = false;
  write(vterm_pen_.as_sgr());
}

}  // namespace velmo::emulator
