// Text is most of what a shell prints. libvterm's state layer spends a
// callback and its bookkeeping on every character; where the outcome is
// certain (plain character sets, no single shift, no insert mode, no
// margins, a single-width line) the cells are drawn here and libvterm's
// cursor moves with one CUF. The last character of every run, and every
// character that reaches the last column, still goes through libvterm, so
// wrapping, the pending wrap and what REP repeats stay its own.

#include "emulator/vterm_driver.hpp"
#include "emulator/vterm_width.hpp"

#include <algorithm>

namespace velmo::emulator {
namespace {

constexpr int kMinFastRun = 4;         // fewer cells are not worth a CUF

constexpr std::uint32_t kFlagShift = grid::Cell::kCharBits;

// A well-formed UTF-8 character from its lead byte.
[[gnu::always_inline]] inline std::size_t char_length(std::uint8_t lead) {
  return lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
}

[[gnu::always_inline]] inline char32_t decode(const std::uint8_t* p, std::size_t length) {
  switch (length) {
    case 1: return p[0];
    case 2: return (static_cast<char32_t>(p[0] & 0x1f) << 6) | (p[1] & 0x3f);
    case 3: return (static_cast<char32_t>(p[0] & 0x0f) << 12) | (static_cast<char32_t>(p[1] & 0x3f) << 6) | (p[2] & 0x3f);
    default:
      return (static_cast<char32_t>(p[0] & 0x07) << 18) | (static_cast<char32_t>(p[1] & 0x3f) << 12) |
             (static_cast<char32_t>(p[2] & 0x3f) << 6) | (p[3] & 0x3f);
  }
}

// "\e[<n>C" into `out`; its length.
std::size_t cursor_forward(int n, char* out) {
  std::size_t at = 0;
  out[at++] = '\x1b';
  out[at++] = '[';
  const unsigned v = static_cast<unsigned>(n);
  if (v < 100) {
    // Most runs: two digits at most, without a loop.
    if (v >= 10) out[at++] = static_cast<char>('0' + v / 10);
    out[at++] = static_cast<char>('0' + v % 10);
  } else {
    char digits[12];
    int d = 0;
    for (unsigned rest = v; rest > 0; rest /= 10) digits[d++] = static_cast<char>('0' + rest % 10);
    while (d > 0) out[at++] = digits[--d];
  }
  out[at++] = 'C';
  return at;
}

}  // namespace

void VtermDriver::text(const Segment& segment) {
  const TextState& t = segment.state;
  if (!fast_ || !t.gl_ascii || t.single_shift || t.insert || t.margins || segment.bytes.size() <= kShortText)
    return text_through_vterm(segment);
  flush();
  if (segment.ascii) {
    draw_text<true>(segment.bytes);
  } else {
    draw_text<false>(segment.bytes);
  }
}

void VtermDriver::text_through_vterm(const Segment& segment) {
  // libvterm decodes the text of each write by the set that its first byte
  // selects, GL for ASCII and UTF-8 for the rest, so ASCII that follows
  // other characters in one write would escape a GL set that maps it:
  // such ASCII starts a write of its own. Long text goes in pieces.
  const auto bytes = segment.bytes;
  // The same holds for text queued before this one with nothing between
  // that libvterm sees (a synchronized-update marker, an SGR applied here).
  if (!segment.state.gl_ascii && queued_ > 0 && queue_[queued_ - 1] >= 0x80 && !bytes.empty() && bytes[0] < 0x80)
    flush();
  const bool split = !segment.state.gl_ascii && !segment.ascii;
  if (!split && bytes.size() < kPiece) return queue(bytes);
  std::size_t start = 0;
  for (std::size_t i = 1; i <= bytes.size(); ++i) {
    const bool end = i == bytes.size();
    const bool ascii_after_other = split && !end && bytes[i] < 0x80 && bytes[i - 1] >= 0x80;
    const bool full = !end && i - start >= kPiece && (bytes[i] & 0xc0) != 0x80;
    if (!end && !ascii_after_other && !full) continue;
    queue(bytes.subspan(start, i - start));
    if (!end) flush();
    start = i;
  }
}

template <bool kAscii>
void VtermDriver::draw_text(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* p = bytes.data();
  const std::uint8_t* const end = p + bytes.size();
  pen_.refresh();
  const std::uint32_t flags = pen_.flags;
  const grid::Color fg = pen_.fg, bg = pen_.bg;
  char out[16 + 2 * 4 + 64];
  while (p < end) {
    VTermPos pos;
    vterm_state_get_cursorpos(state_, &pos);
    const int columns = screen_.columns();
    const int lines = screen_.lines();
    const VTermLineInfo* info = pos.row >= 0 && pos.row < lines ? vterm_state_get_lineinfo(state_, pos.row) : nullptr;
    // libvterm 0.1.4 could leave its cursor at column -1 (found by
    // fuzzing); such a cursor, or a double-width line, is left to it.
    if (info == nullptr || info->doublewidth || pos.col < 0 || pos.col >= columns) {
      write(std::span(p, static_cast<std::size_t>(end - p)));
      return;
    }
    // Characters that fit before the last column, the last one left out.
    const int last_column = columns - 1;
    int column = pos.col;
    const std::uint8_t* q = p;
    int cells = 0;
    if constexpr (kAscii) {
      cells = std::min<int>(std::max(last_column - column, 0), static_cast<int>(end - p) - 1);
      q = p + cells;
    } else {
      for (;;) {
        const std::size_t length = char_length(*q);
        if (q + length == end) break;
        const int width = vterm_width(decode(q, length));
        if (column + cells + width > last_column) break;
        cells += width;
        q += length;
      }
    }
    std::size_t n = 0;
    if (cells >= kMinFastRun) {
      grid::Cell* cell = screen_.begin_run(pos.row, column, cells);
      if constexpr (kAscii) {
        const std::uint32_t word_flags = flags << kFlagShift;
        for (const std::uint8_t* c = p; c < q; ++c, ++cell) {
          cell->word = *c | word_flags;
          cell->fg = fg;
          cell->bg = bg;
        }
        last_.column = column + cells - 1;
      } else {
        const std::uint32_t narrow = flags << kFlagShift;
        const std::uint32_t wide = (flags | grid::kWide) << kFlagShift;
        const std::uint32_t spacer = U' ' | ((flags | grid::kWideSpacer) << kFlagShift);
        int at = column, glyph = column;
        for (const std::uint8_t* c = p; c < q;) {
          const std::size_t length = char_length(*c);
          const char32_t cp = decode(c, length);
          c += length;
          glyph = at;
          if (vterm_width(cp) == 2) {
            cell[0] = {cp | wide, fg, bg};
            cell[1] = {spacer, fg, bg};
            cell += 2;
            at += 2;
          } else {
            cell[0] = {cp | narrow, fg, bg};
            cell += 1;
            at += 1;
          }
        }
        last_.column = glyph;
      }
      last_.valid = detect_wraps_ && may_wrap_after(column + cells, columns);
      last_.row = pos.row;
      last_.end = column + cells;
      last_.width = columns;
      last_.scrolls = 0;
      last_.scrolled_off = false;
      n = cursor_forward(cells, out);
      p = q;
    }
    // libvterm takes the last character, or the one at the last column and
    // the one that wraps after it (or, after a short run, all up to them).
    const std::uint8_t* stop = n > 0 ? p : q;
    for (int taken = 0; stop < end && taken < 2; ++taken) stop += char_length(*stop);
    const std::size_t length = static_cast<std::size_t>(stop - p);
    std::copy(p, stop, out + n);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(out), n + length);
    p = stop;
    // The end of the run waits to go with what follows it; libvterm must
    // have written the rest before the next look at its cursor.
    if (p == end) {
      queue(bytes);
    } else {
      write(bytes);
    }
  }
}

template void VtermDriver::draw_text<true>(std::span<const std::uint8_t>);
template void VtermDriver::draw_text<false>(std::span<const std::uint8_t>);

}  // namespace velmo::emulator
