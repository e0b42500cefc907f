/*
 * Fills a grid with random content, and compares a renderer's pixels with those of a reference
 * that draws the same grid. The random choices all come from one generator, so within a build the
 * same seed and calls repeat the same screen, and an added draw shifts those after it. The
 * comparison does not make the tested renderer draw: the caller must first render the same grid
 * with the same cursor style and visibility.
 */
#pragma once
// Random screens for the equivalence tests, and the byte-for-byte
// comparison of a renderer's picture with the reference's.

#include "reference_renderer.hpp"
#include "renderer/renderer.hpp"
#include "support/memory_grid.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <vector>

namespace velmo::test {

using grid::Cell;
using grid::Color;

class ScreenMaker {
 public:
  explicit ScreenMaker(unsigned seed) : rng_(seed) {}

  // An n of zero or less gives 0 and leaves the generator where it was.
  int below(int n) { return n <= 0 ? 0 : static_cast<int>(rng_() % static_cast<unsigned>(n)); }
  bool chance(int percent) { return below(100) < percent; }

  // Not virtual: Writer hides this and character() with its own, but fill() still calls the ones
  // here.
  Color color() {
    switch (below(4)) {
      case 0: return Color::named(static_cast<grid::NamedColor>(below(29)));
      case 1: return Color::indexed(static_cast<std::uint8_t>(below(256)));
      case 2: return Color::rgb(static_cast<std::uint8_t>(below(256)), static_cast<std::uint8_t>(below(256)),
                                static_cast<std::uint8_t>(below(256)));
      default: return chance(50) ? Color::default_foreground() : Color::default_background();
    }
  }

  char32_t character() {
    static constexpr char32_t kSpill[] = {U'\u2500', U'\u2502', U'\u253C', U'\u2550', U'\u256D', U'\u27F6',
                                          U'\u0308', U'\u0125', U'\u2295', U'\u25CF', U'\u2030', U'\u013D'};
    switch (below(10)) {
      case 0: return U' ';
      case 1: return kSpill[below(std::size(kSpill))];
      case 2: return static_cast<char32_t>(below(0xA0));  // controls and ASCII
      case 3: return static_cast<char32_t>(0x2580 + below(0x20));  // blocks
      default: return static_cast<char32_t>(0x21 + below(0x5E));
    }
  }

  void fill(test::MemoryGrid& grid, int history, int density) {
    for (int line = -history; line < grid.screen_lines(); ++line) {
      std::vector<Cell> cells;
      // About one line in five may be cut short, possibly to no cells at all.
      const int length = chance(20) ? below(grid.columns() + 1) : grid.columns();
      for (int c = 0; c < length; ++c) {
        if (!chance(density)) {
          cells.push_back(Cell::blank());
          continue;
        }
        std::uint32_t flags = 0;
        for (std::uint32_t f : {grid::kInverse, grid::kBold, grid::kItalic, grid::kUnderline, grid::kStrikeout,
                                grid::kDim, grid::kDoubleUnderline}) {
          if (chance(12)) flags |= f;
        }
        // The check for room gives each wide character its spacer inside the line; the extra step
        // of c accounts for the spacer's column.
        if (chance(4) && c + 1 < length) {
          const Color fg = color(), bg = color();
          cells.push_back(Cell::make(static_cast<char32_t>(0x4E00 + below(0x100)), fg, bg, flags | grid::kWide));
          cells.push_back(Cell::make(U' ', fg, bg, grid::kWideSpacer));
          ++c;
          continue;
        }
        cells.push_back(Cell::make(character(), color(), color(), flags));
      }
      grid.set_line(line, std::move(cells));
    }
    if (chance(60)) {
      grid::SelectionRange s;
      // With 3 lines of history and 24 on screen, the start falls on lines -3 to 23. The end may
      // lie up to three lines lower, even past the last line, or on the same line to the left of
      // the start.
      s.start = {below(grid.screen_lines() + history) - history, below(grid.columns())};
      s.end = {s.start.line + below(4), below(grid.columns())};
      s.is_block = chance(30);
      grid.set_selection(s);
    }
    grid.set_display_offset(history > 0 ? below(history + 1) : 0);
    // Reaches past the grid on purpose: at 80x24 the line goes up to 24 and the column up to 81.
    grid.set_cursor(below(grid.screen_lines() + 1), below(grid.columns() + 2));
  }

 private:
  std::mt19937 rng_;
};

// The renderer's current picture equals the reference's for `grid`.
inline ::testing::AssertionResult same_picture(const renderer::Renderer& r, ReferenceRenderer& reference,
                                        const grid::ScreenView& grid, renderer::CursorShape style, bool visible) {
  const auto& want = reference.render(grid, style, visible);
  const auto got = r.pixels();
  if (got.size() != want.size()) {
    return ::testing::AssertionFailure() << "size " << got.size() << " vs " << want.size();
  }
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (got[i] != want[i]) {
      // Four bytes make a pixel, row after row: at a width of 640, byte 2565 is channel 1 of pixel
      // 641, reported as (1, 1).
      const std::size_t px = i / 4;
      return ::testing::AssertionFailure() << "first difference at pixel (" << px % r.pixel_width() << ", "
                                           << px / r.pixel_width() << ") channel " << i % 4 << ": " << int(got[i])
                                           << " vs " << int(want[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace velmo::test
