// Runs of printable ASCII are most of what a shell prints. libvterm's state
// layer spends a callback and its bookkeeping on every one of them; where
// the outcome is certain we draw the cells ourselves and move libvterm's
// cursor with one CUF. The last character of every run, and every
// character that reaches the right edge, still goes through libvterm, so
// wrapping, the pending-wrap state and combining characters stay its own.
// Runs are found by GroundTracker::follow and are longer than kShortRun.

#include "emulator/emulator_impl.hpp"

#include <algorithm>

namespace velmo::emulator {
namespace {

constexpr std::size_t kMinFastRun = 4;  // fewer cells are not worth a CUF

// Blanks the half of a wide character left behind when cells
// [from, to) are overwritten.
void release_wide_halves(grid::Cell* row, int columns, int from, int to) {
  if (from > 0 && row[from].has(grid::kWideSpacer) && row[from - 1].has(grid::kWide)) {
    row[from - 1].set_ch(U' ');
    row[from - 1].set_flags(row[from - 1].flags() & ~grid::kWide);
  }
  if (to < columns && row[to - 1].has(grid::kWide) && row[to].has(grid::kWideSpacer)) {
    row[to].set_ch(U' ');
    row[to].set_flags(row[to].flags() & ~grid::kWideSpacer);
  }
}

}  // namespace

std::size_t Emulator::Impl::draw_ascii_run(const std::uint8_t* bytes, std::size_t size) {
  for (;;) {
    VTermPos pos;
    vterm_state_get_cursorpos(state, &pos);
    ScreenBuffer& s = *active;
    const int columns = s.columns();
    // Cells placed before the last column leave no wrap pending behind.
    const std::size_t room = pos.col < columns - 1 ? static_cast<std::size_t>(columns - 1 - pos.col) : 0;
    const std::size_t count = std::min(size - 1, room);
    // libvterm 0.1.4 can leave its cursor at column -1 (found by fuzzing):
    // such a run is left to libvterm.
    if (count >= kMinFastRun && pos.col >= 0 && pos.row >= 0 && pos.row < s.lines()) {
      grid::Cell* row = s.row(pos.row);
      const int end = pos.col + static_cast<int>(count);
      release_wide_halves(row, columns, pos.col, end);
      pen.refresh();
      const std::uint32_t flags = pen.flags << grid::Cell::kCharBits;
      const grid::Color fg = pen.fg, bg = pen.bg;
      grid::Cell* cell = row + pos.col;
      for (std::size_t i = 0; i < count; ++i, ++cell) {
        cell->word = bytes[i] | flags;
        cell->fg = fg;
        cell->bg = bg;
      }
      char cuf[16] = "\x1b[";
      int n = 2;
      char digits[12];
      int d = 0;
      for (std::size_t v = count; v > 0; v /= 10) digits[d++] = static_cast<char>('0' + v % 10);
      while (d > 0) cuf[n++] = digits[--d];
      cuf[n++] = 'C';
      write_to_vterm(std::string_view(cuf, static_cast<std::size_t>(n)));
      bytes += count;
      size -= count;
    }
    // The end of the run goes to libvterm together with what follows it:
    // libvterm decodes a text run that goes on into UTF-8 differently from
    // one that ends here.
    if (size <= 2) return size;
    // The last column and the wrap after it.
    write_to_vterm(bytes, 2);
    bytes += 2;
    size -= 2;
  }
}

}  // namespace velmo::emulator
