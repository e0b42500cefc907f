/*
 * Renders small hand-made screens and checks the resulting pixels against rectangles and colours
 * written out as numbers, without a second renderer. Each test fills a MemoryGrid, creates a
 * Renderer sized in cells, calls render and reads the picture back through rect_is and pixel_at.
 * Rectangles are given as x0, x1, y0, y1 with the ends excluded. Except where a test sets another
 * font size, a cell is 10 x 23 pixels, so column c starts at x = 10c and row r at y = 23r. The
 * tests share no grid or renderer and can run in any order.
 */
#include "pixel_probe.hpp"
#include "renderer/renderer.hpp"
#include "support/memory_grid.hpp"

#include <gtest/gtest.h>

namespace velmo::renderer {
namespace {

using grid::Cell;
using grid::Color;
using test::kBackground;
using test::kCursor;
using test::kForeground;
using test::kSelection;
using test::MemoryGrid;
using test::pixel_at;
using test::rect_is;
using test::Rgb8;

// Uses EXPECT because the ASSERT macros work only in functions that return void. The renderer is
// moved out explicitly, since `*r` is not itself a local variable that a return would move.
Renderer make(int cols, int rows, float size = 16.0f) {
  auto r = Renderer::create(cols, rows, size);
  EXPECT_TRUE(r.has_value());
  return std::move(*r);
}

// Pixels of the cell rectangle that differ from `bg`.
int ink_pixels(const Renderer& r, int row, int col, Rgb8 bg) {
  // Counts pixels of any other colour, including a cursor or ink spilled from a neighbour. Cell
  // (1, 2) covers x 20 to 29 and y 23 to 45 when cells are 10 x 23. Row and column must not be
  // negative, as the bounds are unsigned.
  int n = 0;
  for (std::uint32_t y = row * r.cell_height(); y < (row + 1) * r.cell_height(); ++y) {
    for (std::uint32_t x = col * r.cell_width(); x < (col + 1) * r.cell_width(); ++x) n += pixel_at(r, x, y) != bg;
  }
  return n;
}

TEST(RenderFigures, BlankScreenWithBlockCursor) {
  MemoryGrid grid(80, 24);
  Renderer r = make(80, 24);
  // The flag is taken before drawing, so that the check below speaks of this render and not of the
  // creation.
  r.take_dirty();
  r.render(grid, kBlock, true);
  EXPECT_TRUE(r.dirty());
  // Nobody placed the cursor, so it is expected in cell (0, 0). This rectangle and the next two
  // cover the whole 800 x 552 picture without overlapping.
  EXPECT_TRUE(rect_is(r, 0, 10, 0, 23, kCursor));
  EXPECT_TRUE(rect_is(r, 10, 800, 0, 23, kBackground));
  EXPECT_TRUE(rect_is(r, 0, 800, 23, 552, kBackground));
}

TEST(RenderFigures, BlankScreenWithoutCursor) {
  MemoryGrid grid(80, 24);
  // The cursor is moved off its starting place, and no cell may show it while it is invisible.
  grid.set_cursor(5, 7);
  Renderer r = make(80, 24);
  r.render(grid, kBlock, false);
  EXPECT_TRUE(rect_is(r, 0, 800, 0, 552, kBackground));
}

TEST(RenderFigures, CursorShapes) {
  struct Row {
    float size;
    // A raw byte, so that the table can hold values such as 7 and 255 that name no shape. Those
    // are expected to draw like the block.
    std::uint8_t style;
    std::uint32_t x0, x1, y0, y1;  // the cursor's rectangle in cell (1, 2)
  };
  // Cell size 10 x 23 at 16 px and 11 x 24 at 17 px.
  const Row rows[] = {
      {.size = 16, .style = kBlock, .x0 = 20, .x1 = 30, .y0 = 23, .y1 = 46},
      {.size = 16, .style = kUnderline, .x0 = 20, .x1 = 30, .y0 = 44, .y1 = 46},
      {.size = 16, .style = kBar, .x0 = 20, .x1 = 22, .y0 = 23, .y1 = 46},
      {.size = 16, .style = 7, .x0 = 20, .x1 = 30, .y0 = 23, .y1 = 46},
      {.size = 16, .style = 255, .x0 = 20, .x1 = 30, .y0 = 23, .y1 = 46},
      {.size = 17, .style = kUnderline, .x0 = 22, .x1 = 33, .y0 = 45, .y1 = 48},
      {.size = 17, .style = kBar, .x0 = 22, .x1 = 24, .y0 = 24, .y1 = 48},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "size " << row.size << " style " << int(row.style));
    MemoryGrid grid(4, 3);
    // A letter sits under the cursor, so a passing rectangle also shows that the cursor covers the
    // ink there.
    grid.write(1, 2, U"X");
    grid.set_cursor(1, 2);
    Renderer r = make(4, 3, row.size);
    r.render(grid, static_cast<CursorShape>(row.style), true);
    EXPECT_TRUE(rect_is(r, row.x0, row.x1, row.y0, row.y1, kCursor));
    // Nothing outside the rectangle has the cursor colour.
    int cursor_pixels = 0;
    for (std::uint32_t y = 0; y < r.pixel_height(); ++y) {
      for (std::uint32_t x = 0; x < r.pixel_width(); ++x) cursor_pixels += pixel_at(r, x, y) == kCursor;
    }
    // The rectangle is already known to be filled, so an equal count leaves no cursor pixel
    // elsewhere. The underline at 17 px gives (33 - 22) * (48 - 45) = 33.
    EXPECT_EQ(cursor_pixels, static_cast<int>((row.x1 - row.x0) * (row.y1 - row.y0)));
  }
}

TEST(RenderFigures, InverseDefaultColours) {
  MemoryGrid grid(3, 1);
  // H: its stems reach full ink at 16 px (the strongest pixel of M does not).
  grid.write(0, 1, U"H", Color::default_foreground(), Color::default_background(), grid::kInverse);
  Renderer r = make(3, 1);
  r.render(grid, kBlock, false);
  // The background is the foreground colour; full ink is the background colour.
  EXPECT_EQ(pixel_at(r, 10, 0), kForeground);
  // The first and last pixel of the cell lie away from the letter's ink, so they show the plain
  // background.
  EXPECT_EQ(pixel_at(r, 19, 22), kForeground);
  int darkest = 255;
  for (std::uint32_t y = 0; y < 23; ++y) {
    for (std::uint32_t x = 10; x < 20; ++x) darkest = std::min<int>(darkest, pixel_at(r, x, y).r);
  }
  // The darkest red value has to reach 25 exactly. A pixel only partly covered by ink would be
  // mixed with the lighter foreground colour and stay above that.
  EXPECT_EQ(darkest, 25);
  EXPECT_TRUE(rect_is(r, 0, 10, 0, 23, kBackground));
  EXPECT_TRUE(rect_is(r, 20, 30, 0, 23, kBackground));
}

TEST(RenderFigures, SelectionOverridesInverse) {
  MemoryGrid grid(6, 2);
  // Two inverse cells are followed by two plain ones, all with a red background. The selection
  // from column 1 to column 2 takes in one cell of each kind and leaves one of each outside.
  grid.write(0, 0, U"  ", Color::default_foreground(), Color::indexed(196), grid::kInverse);
  grid.write(0, 2, U"  ", Color::default_foreground(), Color::indexed(196), 0);
  grid.set_selection(grid::SelectionRange{.start = {0, 1}, .end = {0, 2}});
  Renderer r = make(6, 2);
  r.render(grid, kBlock, false);
  EXPECT_TRUE(rect_is(r, 0, 10, 0, 23, kForeground));        // inverse, not selected
  EXPECT_TRUE(rect_is(r, 10, 30, 0, 23, kSelection));         // selected, with and without inverse
  EXPECT_TRUE(rect_is(r, 30, 40, 0, 23, Rgb8{255, 0, 0, 255}));
  EXPECT_TRUE(rect_is(r, 40, 60, 0, 46, kBackground));
}

TEST(RenderFigures, SelectionRangeShapes) {
  // A three-line stream selection from (0, 4) to (2, 1), and the same as a block.
  for (const bool block : {false, true}) {
    SCOPED_TRACE(block ? "block" : "stream");
    MemoryGrid grid(6, 3);
    // The start column lies to the right of the end column, which is ordinary for a stream over
    // several lines. Read as a block, no column is both at least 4 and at most 1, so nothing is
    // selected.
    grid.set_selection(grid::SelectionRange{.start = {0, 4}, .end = {2, 1}, .is_block = block});
    Renderer r = make(6, 3);
    r.render(grid, kBlock, false);
    for (int line = 0; line < 3; ++line) {
      for (int col = 0; col < 6; ++col) {
        // As a stream, the first line is selected from column 4 on, the middle line entirely and
        // the last line up to and including column 1.
        const bool in = block ? false : (line == 0 ? col >= 4 : line == 1 ? true : col <= 1);
        EXPECT_EQ(pixel_at(r, col * 10 + 5, line * 23 + 11), in ? kSelection : kBackground) << line << "," << col;
      }
    }
  }
}

TEST(RenderFigures, IndexedNamedAndTrueColourBackgrounds) {
  struct Row {
    Color color;
    Rgb8 want;
  };
  // Indexes 16 to 231 form a colour cube: 196 is 16 + 5 * 36, which is full red without green or
  // blue. From 232 on come greys in steps of 10, so 255 gives 8 + 23 * 10 = 238.
  const Row rows[] = {
      {.color = Color::indexed(16), .want = {0, 0, 0, 255}},
      {.color = Color::indexed(21), .want = {0, 0, 255, 255}},
      {.color = Color::indexed(196), .want = {255, 0, 0, 255}},
      {.color = Color::indexed(231), .want = {255, 255, 255, 255}},
      {.color = Color::indexed(232), .want = {8, 8, 8, 255}},
      {.color = Color::indexed(255), .want = {238, 238, 238, 255}},
      {.color = Color::indexed(8), .want = {127, 127, 127, 255}},
      {.color = Color::named(grid::NamedColor::cursor), .want = kCursor},
      {.color = Color::named(grid::NamedColor::bright_blue), .want = {76, 76, 255, 255}},
      {.color = Color::rgb(1, 128, 254), .want = {1, 128, 254, 255}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "colour kind " << int(row.color.kind) << " value " << int(row.color.v0));
    MemoryGrid grid(2, 1);
    // A space has no ink, so the whole cell shows the background. The second cell stays untouched,
    // to show that the colour ends at x = 10.
    grid.write(0, 0, U" ", Color::default_foreground(), row.color);
    Renderer r = make(2, 1);
    r.render(grid, kBlock, false);
    EXPECT_TRUE(rect_is(r, 0, 10, 0, 23, row.want));
    EXPECT_TRUE(rect_is(r, 10, 20, 0, 23, kBackground));
  }
}

TEST(RenderFigures, DimForegroundDrawsInDefaultForeground) {
  MemoryGrid grid(1, 1);
  grid.write(0, 0, U"\u2588", Color::named(grid::NamedColor::dim_green));  // full block: full ink
  Renderer r = make(1, 1);
  r.render(grid, kBlock, false);
  // The block glyph fills the cell with ink, so a pixel well inside it has the pure text colour.
  // It must be the default foreground and no shade of green.
  EXPECT_EQ(pixel_at(r, 5, 10), kForeground);
}

TEST(RenderFigures, UnderlineOnALetterNotOnASpace) {
  MemoryGrid grid(3, 1);
  grid.write(0, 0, U" ", Color::indexed(9), Color::default_background(), grid::kUnderline);
  // The letter has no descender, so the pixel row below the underline, y = 22, has to stay plain
  // background.
  grid.write(0, 1, U"i", Color::indexed(9), Color::default_background(), grid::kUnderline);
  Renderer r = make(3, 1);
  r.render(grid, kBlock, false);
  EXPECT_TRUE(rect_is(r, 0, 10, 0, 23, kBackground));
  EXPECT_TRUE(rect_is(r, 10, 20, 21, 22, Rgb8{255, 0, 0, 255}));  // y0 + ch - 2, the whole width
  EXPECT_TRUE(rect_is(r, 10, 20, 22, 23, kBackground));
  EXPECT_TRUE(rect_is(r, 20, 30, 0, 23, kBackground));
}

TEST(RenderFigures, Strikeout) {
  MemoryGrid grid(2, 1);
  // The ink of a full stop lies low in the cell, so the rows above the strike line at y = 11 can
  // be checked as plain background.
  grid.write(0, 0, U".", Color::indexed(10), Color::default_background(), grid::kStrikeout);
  grid.write(0, 1, U" ", Color::indexed(10), Color::default_background(), grid::kStrikeout);
  Renderer r = make(2, 1);
  r.render(grid, kBlock, false);
  EXPECT_TRUE(rect_is(r, 0, 10, 11, 12, Rgb8{0, 255, 0, 255}));  // y0 + 23 / 2
  EXPECT_TRUE(rect_is(r, 0, 10, 0, 11, kBackground));
  EXPECT_TRUE(rect_is(r, 10, 20, 0, 23, kBackground));
}

TEST(RenderFigures, ControlCharactersDrawNothing) {
  MemoryGrid grid(4, 1);
  // Three control characters and a no-break space take cells 0 to 3, all with the underline flag.
  // A line under one of the first three would show up between x = 0 and 30.
  grid.write(0, 0, U"\u0001\u007f\u0085\u00a0", Color::indexed(9), Color::default_background(), grid::kUnderline);
  Renderer r = make(4, 1);
  r.render(grid, kBlock, false);
  EXPECT_TRUE(rect_is(r, 0, 30, 0, 23, kBackground));
  // U+00A0 is no control character: it gets its underline.
  EXPECT_TRUE(rect_is(r, 30, 40, 21, 22, Rgb8{255, 0, 0, 255}));
}

TEST(RenderFigures, ScrolledViewAndCursor) {
  MemoryGrid grid(3, 3, 4);
  grid.write(-2, 0, U" ", Color::default_foreground(), Color::indexed(1));
  grid.write(-1, 0, U" ", Color::default_foreground(), Color::indexed(2));
  grid.write(0, 0, U" ", Color::default_foreground(), Color::indexed(3));
  grid.write(1, 0, U" ", Color::default_foreground(), Color::indexed(4));
  grid.set_cursor(0, 2);
  grid.set_display_offset(2);
  Renderer r = make(3, 3);
  r.render(grid, kBlock, true);
  // Row r shows line r - 2: lines -2, -1, 0.
  EXPECT_EQ(pixel_at(r, 0, 0), (Rgb8{204, 0, 0, 255}));
  // The colours stand in parentheses because the preprocessor would otherwise split the arguments
  // of EXPECT_EQ at the commas inside the braces.
  EXPECT_EQ(pixel_at(r, 0, 23), (Rgb8{0, 204, 0, 255}));
  EXPECT_EQ(pixel_at(r, 0, 46), (Rgb8{204, 204, 0, 255}));
  // The cursor of line 0 shows two rows lower.
  EXPECT_TRUE(rect_is(r, 20, 30, 46, 69, kCursor));
  // The two rows above must be free of the cursor, including row 0, where it would be without
  // scrolling.
  EXPECT_TRUE(rect_is(r, 20, 30, 0, 46, kBackground));
  // Scrolled one more line, the cursor's row is off the screen.
  grid.set_display_offset(3);
  // The cursor would now be in row 0 + 3 = 3 of a picture with rows 0 to 2. The same renderer
  // draws again, so the cursor of the frame before has to disappear as well.
  r.render(grid, kBlock, true);
  EXPECT_EQ(pixel_at(r, 0, 0), kBackground);  // line -3 is blank
  EXPECT_EQ(pixel_at(r, 0, 23), (Rgb8{204, 0, 0, 255}));
  EXPECT_EQ(pixel_at(r, 0, 46), (Rgb8{0, 204, 0, 255}));
  EXPECT_TRUE(rect_is(r, 20, 30, 0, 69, kBackground));
}

TEST(RenderFigures, ShortLineSpansAreBlank) {
  MemoryGrid grid(4, 1);
  // The line holds a single cell although the grid has four columns. The other three have to be
  // drawn as blank cells in the default background.
  grid.set_line(0, {Cell::make(U' ', Color::default_foreground(), Color::indexed(4))});
  Renderer r = make(4, 1);
  r.render(grid, kBlock, false);
  EXPECT_TRUE(rect_is(r, 0, 10, 0, 23, (Rgb8{0, 0, 204, 255})));
  EXPECT_TRUE(rect_is(r, 10, 40, 0, 23, kBackground));
  // Cells beyond the columns are ignored.
  grid.set_line(0, std::vector<Cell>(9, Cell::make(U' ', Color::default_foreground(), Color::indexed(4))));
  // The picture is wider than the grid, so there would be room for two of the surplus cells. The
  // grid's four columns set the limit, at x = 40.
  Renderer wide = make(6, 1);
  wide.render(grid, kBlock, false);
  EXPECT_TRUE(rect_is(wide, 0, 40, 0, 23, (Rgb8{0, 0, 204, 255})));
  EXPECT_TRUE(rect_is(wide, 40, 60, 0, 23, kBackground));
}

TEST(RenderFigures, WideCharacterDrawsFromItsFirstCell) {
  MemoryGrid grid(4, 1);
  grid.at(0, 0) = Cell::make(U'\u4E2D', Color::default_foreground(), Color::indexed(4), grid::kWide);
  grid.at(0, 1) = Cell::make(U' ', Color::default_foreground(), Color::indexed(4), grid::kWideSpacer);
  Renderer r = make(4, 1);
  r.render(grid, kBlock, false);
  // How much ink there is depends on the font, so the test asks only for some.
  EXPECT_GT(ink_pixels(r, 0, 0, Rgb8{0, 0, 204, 255}), 0);
  // The second half holds a spacer with a background of its own, and that background must show
  // without any ink.
  EXPECT_TRUE(rect_is(r, 10, 20, 0, 23, (Rgb8{0, 0, 204, 255})));
}

TEST(RenderFigures, GlyphInkIsClippedAtThePictureEdges) {
  // Box lines reach past the cell on every side; in the corners of the
  // picture the ink outside it is dropped, inside the neighbours it lands.
  MemoryGrid grid(3, 2);
  // The crosses stand in the top left and bottom right cells, so together they touch all four
  // edges of the picture.
  grid.write(0, 0, U"\u253C");
  grid.write(1, 2, U"\u253C");
  Renderer r = make(3, 2);
  r.render(grid, kBlock, false);
  EXPECT_GT(ink_pixels(r, 0, 0, kBackground), 0);
  EXPECT_GT(ink_pixels(r, 1, 2, kBackground), 0);
  // The cross's vertical stroke spills into the cell below the first one.
  EXPECT_FALSE(rect_is(r, 0, 10, 23, 24, kBackground));
  // Every fourth byte, starting at 3, is a pixel's alpha. All must be opaque, also where ink was
  // cut off at an edge or blended into a neighbour.
  for (std::size_t i = 3; i < r.pixels().size(); i += 4) ASSERT_EQ(r.pixels()[i], 255) << i;
}

TEST(RenderFigures, LaterBackgroundCoversSpilledInk) {
  // The long arrow U+27F6 spills one pixel column into both neighbours: the
  // coloured cell before it keeps that ink, the one after it covers it.
  MemoryGrid grid(3, 1);
  grid.write(0, 0, U" ", Color::default_foreground(), Color::indexed(4));
  grid.write(0, 1, U"\u27F6");
  grid.write(0, 2, U" ", Color::default_foreground(), Color::indexed(4));
  Renderer r = make(3, 1);
  r.render(grid, kBlock, false);
  // Ink in the last pixel column of the cell before is enough, at any height. The next check keeps
  // the spill to that one column.
  EXPECT_FALSE(rect_is(r, 9, 10, 0, 23, (Rgb8{0, 0, 204, 255})));
  EXPECT_TRUE(rect_is(r, 0, 9, 0, 23, (Rgb8{0, 0, 204, 255})));
  EXPECT_TRUE(rect_is(r, 20, 30, 0, 23, (Rgb8{0, 0, 204, 255})));
  // Without the later background the spilled column shows.
  grid.write(0, 2, U" ");
  // The same renderer draws the changed grid, so the covered look of the cell after the arrow must
  // not survive from the first frame.
  r.render(grid, kBlock, false);
  EXPECT_FALSE(rect_is(r, 20, 21, 0, 23, kBackground));
}

TEST(RenderFigures, EmulatorLargerThanThePicture) {
  MemoryGrid grid(10, 6);
  for (int line = 0; line < 6; ++line) {
    // Line n has colour 1 + n, so a wrong line in the two visible rows would show. The ten spaces
    // reach past the four columns of the picture, and the surplus must not run over into the next
    // row.
    grid.write(line, 0, U"          ", Color::default_foreground(), Color::indexed(static_cast<std::uint8_t>(1 + line)));
  }
  grid.set_cursor(4, 8);  // outside the picture: clipped away
  Renderer r = make(4, 2);
  r.render(grid, kBlock, true);
  EXPECT_TRUE(rect_is(r, 0, 40, 0, 23, (Rgb8{204, 0, 0, 255})));
  EXPECT_TRUE(rect_is(r, 0, 40, 23, 46, (Rgb8{0, 204, 0, 255})));
}

TEST(RenderFigures, EmulatorSmallerThanThePicture) {
  MemoryGrid grid(2, 1);
  grid.write(0, 0, U"  ", Color::default_foreground(), Color::indexed(1));
  Renderer r = make(4, 3);
  r.render(grid, kBlock, true);
  // The cursor covers the first of the two red cells, so red remains only from x = 10 to 20. The
  // four rectangles together account for the whole 40 x 69 picture.
  EXPECT_TRUE(rect_is(r, 0, 10, 0, 23, kCursor));
  EXPECT_TRUE(rect_is(r, 10, 20, 0, 23, (Rgb8{204, 0, 0, 255})));
  EXPECT_TRUE(rect_is(r, 20, 40, 0, 23, kBackground));
  EXPECT_TRUE(rect_is(r, 0, 40, 23, 69, kBackground));
}

TEST(RenderFigures, EmptyPictureReceivesNothing) {
  MemoryGrid grid(5, 5);
  grid.write(0, 0, U"abc");
  // A picture of no cells is a valid request: creation succeeds, and render has to cope with a
  // grid that still has text in it.
  Renderer r = make(0, 0);
  r.render(grid, kBlock, true);
  EXPECT_TRUE(r.pixels().empty());
  EXPECT_TRUE(r.dirty());
  // With a font size of zero the renderer is also created, but nine cells still come to no pixels.
  Renderer flat = make(3, 3, 0.0f);
  flat.render(grid, kBlock, true);
  EXPECT_TRUE(flat.pixels().empty());
}

TEST(RenderFigures, GlyphsAreRasterisedOncePerKey) {
  MemoryGrid grid(20, 2);
  grid.write(0, 0, U"abcabcabc");
  grid.write(1, 0, U"abc", Color::indexed(3), Color::default_background(), grid::kBold);
  Renderer r = make(20, 2);
  r.render(grid, kBlock, false);
  // Row 0 has nine letters but only three different ones, and the bold row adds three entries of
  // its own, which makes six. Blank cells add none.
  EXPECT_EQ(r.glyph_cache().rasterised(), 6u);
  r.render(grid, kBlock, false);
  // Drawing the same screen again must find all glyphs in the cache, so the count stays where it
  // was.
  EXPECT_EQ(r.glyph_cache().rasterised(), 6u);
}

}  // namespace
}  // namespace velmo::renderer
