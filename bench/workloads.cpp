/*
 * Builds synthetic terminal output in one string: generate_workload seeds an Rng and chooses a
 * piece function, which build calls until the string is long enough. The piece functions append
 * text and control sequences and draw their choices from that one Rng, so an added, removed or
 * moved draw changes the bytes that follow. State that must outlast a piece (frame count, segment
 * count, cursor position) lives in generate_workload and is passed by reference.
 */
#include "workloads.hpp"

#include "../tests/support/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

namespace velmo::bench {
namespace {

constexpr int kCols = 80;
constexpr int kRows = 24;
constexpr std::string_view kCsi = "\x1b[";
constexpr std::string_view kCrLf = "\r\n";

// SplitMix64: small, and the same numbers on every machine (the standard
// distributions are not).
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}

  // The state advances by a fixed step and only the copy `z` is mixed; unsigned overflow wraps, as
  // the algorithm needs.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform enough for the small ranges used here.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  // Both ends are included, so `hi` must not be less than `lo`: between(1, 3) is 1 + below(3),
  // giving 1, 2 or 3.
  int between(int lo, int hi) { return lo + below(hi - lo + 1); }
  bool percent(int p) { return below(100) < p; }
  template <typename T, std::size_t N>
  const T& pick(const std::array<T, N>& items) {
    return items[static_cast<std::size_t>(below(static_cast<int>(N)))];
  }

 private:
  std::uint64_t state_;
};

void put_utf8(std::string& out, char32_t c) { test::append_utf8(out, c); }

// An empty `params` is valid and leaves the terminal's defaults: "" with 'r' resets the scroll
// margins.
void put_csi(std::string& out, std::string_view params, char final) {
  out += kCsi;
  out += params;
  out += final;
}

void put_cup(std::string& out, int row, int col) {
  put_csi(out, std::to_string(row) + ";" + std::to_string(col), 'H');
}

// Appends whole pieces until `bytes` are there.
template <typename Piece>
std::string build(std::size_t bytes, Piece&& piece) {
  std::string out;
  // The spare room is for the last piece, which may run past `bytes`. Each call of `piece` must
  // append something, or the loop below would not end.
  out.reserve(bytes + 64 * 1024);
  while (out.size() < bytes) piece(out);
  return out;
}

// --- ascii_lines -----------------------------------------------------------

constexpr std::array<std::string_view, 32> kLogWords = {
    "INFO",    "WARN",      "DEBUG",     "ERROR",    "request", "served",   "GET",        "POST",
    "/api/v2", "/static/",  "user",      "session",  "cache",   "miss",     "hit",        "took",
    "bytes",   "worker",    "queue",     "retrying", "closed",  "opened",   "timeout",    "ok",
    "status=", "latency",   "->",        "==",       "[main]",  "{shard}",  "(pid)",      "checksum:"};

// A line of log-like text, exactly `width` columns: a time, then words and numbers.
void ascii_text(std::string& out, Rng& rng, int width) {
  std::string line;
  // The last token starts before `width` and adds at most 11 characters (a space, "checksum:" and
  // a comma), so 16 spare bytes are enough.
  line.reserve(static_cast<std::size_t>(width) + 16);
  // The lower bounds of 10 and 100 keep every field at full width without padding, so the time is
  // always 12 characters.
  line += std::to_string(10 + rng.below(14)) + ":" + std::to_string(10 + rng.below(50)) + ":" +
          std::to_string(10 + rng.below(50)) + "." + std::to_string(100 + rng.below(900));
  while (static_cast<int>(line.size()) < width) {
    line += ' ';
    if (rng.percent(30)) {
      line += std::to_string(rng.next() % 100000);
      if (rng.percent(40)) line += rng.percent(50) ? "ms" : "%";
    } else {
      line += rng.pick(kLogWords);
    }
    if (rng.percent(10)) line += rng.percent(50) ? ',' : ';';
  }
  // Cuts the last token, or the time itself, at the exact width: width 5 leaves only hours, colon
  // and minutes, and width 0 leaves nothing.
  line.resize(static_cast<std::size_t>(width));
  out += line;
}

void ascii_line(std::string& out, Rng& rng) {
  const int kind = rng.below(100);
  // 70% of lines have 0 to 79 columns, 25% have 80 to 159 and 5% have 160 to 319. The text is
  // ASCII, so bytes and columns are the same count.
  const int width = kind < 70 ? rng.below(kCols) : kind < 95 ? rng.between(kCols, 2 * kCols - 1)
                                                             : rng.between(2 * kCols, 4 * kCols - 1);
  ascii_text(out, rng, width);
  out += kCrLf;
}

// --- dense_cells -----------------------------------------------------------

void put_sgr(std::string& out, Rng& rng, int variant) {
  const auto n = [&] { return std::to_string(rng.below(256)); };
  const auto rgb = [&] { return n() + ";" + n() + ";" + n(); };
  std::string params;
  switch (variant % 8) {
    case 0: params = "38;5;" + n(); break;
    case 1: params = "48;5;" + n(); break;
    case 2: params = "38;2;" + rgb(); break;
    case 3: params = "48;2;" + rgb(); break;
    case 4: params = "38;5;" + n() + ";48;2;" + rgb(); break;
    case 5: params = "1;38;5;" + n(); break;
    case 6: params = "3;4;48;5;" + n(); break;
    default: params = "0;1;3;4;38;2;" + rgb(); break;
  }
  put_csi(out, params, 'm');
}

void dense_frame(std::string& out, Rng& rng, int& frame) {
  for (int row = 1; row <= kRows; ++row) {
    for (int col = 1; col <= kCols; ++col) {
      put_cup(out, row, col);
      // kCols is a multiple of 8, so the row does not affect the variant: a column keeps one
      // variant down the screen, and each new frame moves it on by one. Row 1, column 1, frame 0
      // gives 81 % 8 = 1, a 256-colour background.
      put_sgr(out, rng, row * kCols + col + frame);
      // The remainder is 0 to 93, so the character runs from '!' to '~', never a space or a
      // control. Row 1, column 1, frame 0 gives 0x21 + 4, '%'.
      out += static_cast<char>(0x21 + (frame * 7 + row * 3 + col) % 94);
    }
  }
  put_csi(out, "0", 'm');
  ++frame;
}

// --- scrolling -------------------------------------------------------------

// A line that fits one row, so only the line feeds scroll.
void short_line(std::string& out, Rng& rng) {
  ascii_text(out, rng, rng.between(1, kCols - 1));
  out += kCrLf;
}

// Lines fed at the bottom margin of `margins` ("" resets them: the whole screen).
void lines_at(std::string& out, Rng& rng, std::string_view margins, int bottom) {
  put_csi(out, margins, 'r');
  // Setting the margins homes the cursor, so this move must come after it. A row past the screen,
  // such as 999, is clamped to the last one.
  put_cup(out, bottom, 1);
  for (int i = rng.between(200, 400); i > 0; --i) short_line(out, rng);
}

// Reverse index at the top margin, each followed by text: it scrolls down.
void reverse_index_at(std::string& out, Rng& rng, std::string_view margins, int top) {
  put_csi(out, margins, 'r');
  for (int i = rng.between(200, 400); i > 0; --i) {
    // The text of the previous round left the cursor further right; reverse index scrolls only
    // from the top margin and keeps the column.
    put_cup(out, top, 1);
    out += "\x1bM";
    ascii_text(out, rng, rng.between(1, kCols - 1));
  }
}

void scrolling_segment(std::string& out, Rng& rng, int& segment) {
  switch (segment++ % 7) {
    case 0: lines_at(out, rng, "", 999); break;  // the whole screen, whatever its height
    case 1: lines_at(out, rng, "1;12", 12); break;
    case 2: lines_at(out, rng, "13;24", 24); break;
    case 3: lines_at(out, rng, "10;14", 14); break;
    case 4: reverse_index_at(out, rng, "5;20", 5); break;
    case 5: reverse_index_at(out, rng, "", 1); break;
    default:
      // SU and SD inside a region, text between them.
      put_csi(out, "5;20", 'r');
      for (int i = rng.between(200, 400); i > 0; --i) {
        put_csi(out, std::to_string(rng.between(1, 5)), rng.percent(50) ? 'S' : 'T');
        // Starting at column 40 at the latest with at most 40 characters, the text ends by column
        // 79 and cannot wrap.
        put_cup(out, rng.between(5, 20), rng.between(1, 40));
        ascii_text(out, rng, rng.between(1, 40));
      }
      break;
  }
  put_csi(out, "", 'r');
}

// --- cursor_motion ---------------------------------------------------------

// The cursor as the terminal has it, so that no text runs past column 79
// (a wrap could scroll) and ED 1 stays off the last row.
struct Cursor {
  int row = 1;
  int col = 1;
};

void cursor_text(std::string& out, Rng& rng, Cursor& cursor) {
  // At column 75 there is room for 5 characters, in columns 75 to 79, which leaves the cursor at
  // 80 with no wrap pending. At column 80 nothing is written.
  const int room = kCols - cursor.col;  // ends at column 79 at the latest
  if (room <= 0) return;
  const int length = std::min(rng.between(1, 8), room);
  for (int i = 0; i < length; ++i) out += static_cast<char>(rng.percent(20) ? '0' + rng.below(10) : 'a' + rng.below(26));
  cursor.col += length;
}

void cursor_operation(std::string& out, Rng& rng, Cursor& cursor) {
  const int kind = rng.below(100);
  // Drawn for every kind, even those that ignore it; moving it into the branch below would shift
  // the later draws.
  const int n = rng.between(1, 10);
  if (kind < 25) {
    cursor = {rng.between(1, kRows), rng.between(1, kCols)};
    put_cup(out, cursor.row, cursor.col);
  } else if (kind < 60) {
    const char final = "ABCD"[rng.below(4)];
    put_csi(out, std::to_string(n), final);
    // Clamped at the edges as an 80x24 screen does it: from row 3, up 10 gives row 1. Without this
    // the tracked position would drift from the real one.
    if (final == 'A') cursor.row = std::max(1, cursor.row - n);
    if (final == 'B') cursor.row = std::min(kRows, cursor.row + n);
    if (final == 'C') cursor.col = std::min(kCols, cursor.col + n);
    if (final == 'D') cursor.col = std::max(1, cursor.col - n);
  } else if (kind < 70) {
    cursor.col = rng.between(1, kCols);
    put_csi(out, std::to_string(cursor.col), 'G');
  } else if (kind < 80) {
    cursor.row = rng.between(1, kRows);
    put_csi(out, std::to_string(cursor.row), 'd');
  } else if (kind < 91) {
    // Erasing does not move the cursor, so `cursor` still holds after this early return.
    put_csi(out, std::to_string(rng.below(3)), 'K');
    return;
  } else if (kind < 99) {
    cursor = {rng.between(1, kRows - 1), rng.between(1, kCols)};
    put_cup(out, cursor.row, cursor.col);
    put_csi(out, std::to_string(rng.below(2)), 'J');
    return;
  } else {
    put_csi(out, "2", 'J');
    return;
  }
  cursor_text(out, rng, cursor);
}

// --- unicode ---------------------------------------------------------------

constexpr std::array<std::string_view, 12> kAsciiWords = {"the", "file", "terminal", "grid", "ok", "=>",
                                                          "width", "glyph", "line", "cell", "v2", "#"};

// Appends one run of characters; returns the columns it takes.
int unicode_run(std::string& out, Rng& rng) {
  const int kind = rng.below(100);
  int columns = 0;
  const auto run = [&](int count, char32_t first, char32_t last, int width) {
    // Both ends of the range can be drawn: U+3041 to U+3093 gives 83 choices. The caller passes
    // the column width, since it is not derived from the character.
    for (int i = 0; i < count; ++i) put_utf8(out, first + static_cast<char32_t>(rng.below(static_cast<int>(last - first) + 1)));
    columns += count * width;
  };
  if (kind < 20) {
    run(rng.between(1, 6), U'\u4E00', U'\u62FF', 2);  // CJK ideographs
  } else if (kind < 30) {
    run(rng.between(1, 6), U'\u3041', U'\u3093', 2);  // hiragana
  } else if (kind < 38) {
    run(rng.between(1, 6), U'\u30A1', U'\u30F3', 2);  // katakana
  } else if (kind < 52) {
    run(rng.between(2, 8), U'\u00C0', U'\u017F', 1);  // accented Latin
  } else if (kind < 60) {
    for (int i = rng.between(1, 4); i > 0; --i) {  // a letter and a combining accent
      out += static_cast<char>('a' + rng.below(26));
      put_utf8(out, U'\u0300' + static_cast<char32_t>(rng.below(9)));
      // Only the letter takes a column; the accent joins its cell.
      ++columns;
    }
  } else if (kind < 70) {
    run(rng.between(3, 20), U'\u2500', U'\u257F', 1);  // box drawing
  } else if (kind < 78) {
    run(rng.between(1, 3), U'\U0001F600', U'\U0001F64F', 2);  // emoji
  } else {
    const std::string_view word = rng.pick(kAsciiWords);
    out += word;
    columns += static_cast<int>(word.size());
  }
  out += ' ';
  return columns + 1;
}

void unicode_line(std::string& out, Rng& rng) {
  // A minimum, not an exact width: the last run is kept whole, so a line can reach 149 + 21 = 170
  // columns. Width 0 gives an empty line.
  const int width = rng.between(0, 150);
  int columns = 0;
  while (columns < width) columns += unicode_run(out, rng);
  out += kCrLf;
}

// A frame as a text interface draws one, with a title inside.
void unicode_box(std::string& out, Rng& rng) {
  const int width = rng.between(4, 60);
  const int height = rng.between(3, 8);
  const auto row = [&](char32_t left, char32_t fill, char32_t right) {
    put_utf8(out, left);
    for (int i = 0; i < width - 2; ++i) put_utf8(out, fill);
    put_utf8(out, right);
    out += kCrLf;
  };
  row(U'┌', U'─', U'┐');
  // The first inner row is shaded as the title; a height of 3 has only that one.
  for (int i = 0; i < height - 2; ++i) row(U'│', i == 0 ? U'░' : U' ', U'│');
  row(U'└', U'─', U'┘');
}

void unicode_piece(std::string& out, Rng& rng) {
  if (rng.percent(8)) {
    unicode_box(out, rng);
  } else {
    unicode_line(out, rng);
  }
}

}  // namespace

std::string_view workload_name(Workload workload) {
  switch (workload) {
    case Workload::ascii_lines: return "ascii_lines";
    case Workload::dense_cells: return "dense_cells";
    case Workload::scrolling: return "scrolling";
    case Workload::cursor_motion: return "cursor_motion";
    case Workload::unicode: return "unicode";
  }
  return "";
}

std::optional<Workload> workload_named(std::string_view name) {
  for (Workload w : kWorkloads) {
    if (workload_name(w) == name) return w;
  }
  return std::nullopt;
}

std::string generate_workload(Workload workload, std::size_t bytes) {
  // The enumerator's value is part of the seed, so reordering Workload changes the streams.
  Rng rng(0x76656C6D6F000000ULL + static_cast<std::uint64_t>(workload));
  switch (workload) {
    case Workload::ascii_lines: return build(bytes, [&](std::string& out) { ascii_line(out, rng); });
    case Workload::dense_cells: {
      int frame = 0;
      return build(bytes, [&](std::string& out) { dense_frame(out, rng, frame); });
    }
    case Workload::scrolling: {
      int segment = 0;
      return build(bytes, [&](std::string& out) { scrolling_segment(out, rng, segment); });
    }
    case Workload::cursor_motion: {
      // Starts at row 1, column 1, so the stream expects a terminal whose cursor is at home.
      Cursor cursor;
      return build(bytes, [&](std::string& out) { cursor_operation(out, rng, cursor); });
    }
    case Workload::unicode: return build(bytes, [&](std::string& out) { unicode_piece(out, rng); });
  }
  return {};
}

}  // namespace velmo::bench
