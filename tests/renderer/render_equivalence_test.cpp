// The renderer against the straightforward reference, byte for byte, on
// varied screens: overhanging glyphs, wide characters, box drawing,
// selection, inverse, underline, strikeout, clipping, emulators larger and
// smaller than the picture, scrolled views.
#include "reference_renderer.hpp"
#include "renderer/renderer.hpp"
#include "screen_maker.hpp"
#include "support/memory_grid.hpp"

#include <gtest/gtest.h>

#include <random>

namespace velmo::renderer {
namespace {

using grid::Cell;
using grid::Color;
using test::same_picture;
using test::ScreenMaker;

// Picture and grid have separate sizes so that a case can leave picture cells with no grid cell
// behind them, or grid cells that fall outside the picture.
struct Case {
  const char* name;
  float font_size;
  int picture_cols, picture_rows;
  int grid_cols, grid_rows;
  int history;
  int density;  // percent of non-blank cells
};

// Renders six random screens with one renderer and compares each with the reference, which has its
// own glyph cache and so shares no rasterised glyphs with the renderer under test. A fatal check
// here only returns from this function, so callers test HasFatalFailure afterwards.
void expect_same(const Case& c, unsigned seed) {
  auto made = Renderer::create(c.picture_cols, c.picture_rows, c.font_size);
  ASSERT_TRUE(made.has_value());
  Renderer& r = *made;
  auto glyphs = glyph_cache::GlyphCache::create(c.font_size);
  ASSERT_TRUE(glyphs.has_value());
  // The reference takes its dimensions from the renderer, so the renderer has to be created first.
  test::ReferenceRenderer reference(*glyphs, r.pixel_width(), r.pixel_height(), r.pixels().size());
  // Created once, outside the loop, so that the frames draw on one random sequence and differ from
  // each other, while the seed still reproduces all six.
  ScreenMaker maker(seed);
  // Several frames on one renderer, so that later ones run on warm caches.
  for (int frame = 0; frame < 6; ++frame) {
    SCOPED_TRACE(::testing::Message() << "frame " << frame);
    test::MemoryGrid grid(c.grid_cols, c.grid_rows, c.history);
    maker.fill(grid, c.history, c.density);
    // The same number reaches the renderer as a CursorShape and the reference as a plain byte, so
    // both have to read the values alike.
    const auto style = static_cast<std::uint8_t>(maker.below(4));
    const bool visible = maker.chance(80);
    r.render(grid, static_cast<CursorShape>(style), visible);
    const auto& want = reference.render(grid, style, visible);
    const auto got = r.pixels();
    // The loop below indexes `got` by the size of `want`, so a mismatch in length has to stop the
    // test before it.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      // Compared by hand to report where the pictures part. With a width of 800, byte 3206 is
      // pixel 801, channel 2, reported as (1, 1).
      if (got[i] != want[i]) {
        const std::size_t px = i / 4;
        FAIL() << "first difference at pixel (" << px % r.pixel_width() << ", " << px / r.pixel_width()
               << ") channel " << i % 4 << ": " << int(got[i]) << " vs " << int(want[i]);
      }
    }
  }
}

TEST(RenderEquivalence, MatchesTheReference) {
  // Some grids exceed the picture in one direction only: "size 12.5" has 27 columns for a picture
  // of 25, "size 7" has 11 lines for 10 rows. The last case has 15 picture cells and no grid cells
  // at all.
  const Case cases[] = {
      {.name = "80x24 dense", .font_size = 16, .picture_cols = 80, .picture_rows = 24, .grid_cols = 80, .grid_rows = 24, .history = 0, .density = 95},
      {.name = "sparse, scrolled", .font_size = 16, .picture_cols = 30, .picture_rows = 10, .grid_cols = 30, .grid_rows = 10, .history = 8, .density = 30},
      {.name = "emulator larger", .font_size = 16, .picture_cols = 12, .picture_rows = 5, .grid_cols = 20, .grid_rows = 9, .history = 3, .density = 80},
      {.name = "emulator smaller", .font_size = 16, .picture_cols = 20, .picture_rows = 9, .grid_cols = 12, .grid_rows = 5, .history = 0, .density = 80},
      {.name = "size 10", .font_size = 10, .picture_cols = 40, .picture_rows = 12, .grid_cols = 40, .grid_rows = 12, .history = 2, .density = 90},
      {.name = "size 12.5", .font_size = 12.5f, .picture_cols = 25, .picture_rows = 8, .grid_cols = 27, .grid_rows = 8, .history = 0, .density = 90},
      {.name = "size 7", .font_size = 7, .picture_cols = 30, .picture_rows = 10, .grid_cols = 30, .grid_rows = 11, .history = 0, .density = 90},
      {.name = "size 2", .font_size = 2, .picture_cols = 30, .picture_rows = 10, .grid_cols = 30, .grid_rows = 10, .history = 0, .density = 90},
      {.name = "size 1, one-pixel cells", .font_size = 1, .picture_cols = 20, .picture_rows = 6, .grid_cols = 20, .grid_rows = 6, .history = 0, .density = 90},
      {.name = "size 0.5, one-row cells", .font_size = 0.5f, .picture_cols = 20, .picture_rows = 6, .grid_cols = 20, .grid_rows = 6, .history = 0, .density = 90},
      {.name = "size 40", .font_size = 40, .picture_cols = 10, .picture_rows = 4, .grid_cols = 11, .grid_rows = 4, .history = 0, .density = 90},
      {.name = "one cell", .font_size = 16, .picture_cols = 1, .picture_rows = 1, .grid_cols = 1, .grid_rows = 1, .history = 1, .density = 100},
      {.name = "empty grid", .font_size = 16, .picture_cols = 5, .picture_rows = 3, .grid_cols = 0, .grid_rows = 0, .history = 0, .density = 100},
  };
  unsigned seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Seeds follow the position in the table, so a case inserted in the middle changes the screens
    // of those after it.
    expect_same(c, seed++);
    // Without this check the remaining cases would run on after a mismatch, because ASSERT and
    // FAIL leave only expect_same.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(RenderEquivalence, MoreCellImagesThanTheCacheHolds) {
  // At 60 px a cell image takes 36 x 84 x 4 bytes, so the bounded image
  // cache holds fewer images than this screen needs in one frame.
  const Case c{.name = "size 60", .font_size = 60, .picture_cols = 40, .picture_rows = 24,
               .grid_cols = 40, .grid_rows = 24, .history = 0, .density = 100};
  auto r = Renderer::create(c.picture_cols, c.picture_rows, c.font_size);
  ASSERT_TRUE(r.has_value());
  test::MemoryGrid grid(c.grid_cols, c.grid_rows);
  for (int line = 0; line < c.grid_rows; ++line) {
    for (int col = 0; col < c.grid_cols; ++col) {
      // Red grows by 10 per line up to 230 and green by 6 per column up to 234. Neither wraps in a
      // byte, so all 960 cells differ in foreground colour and no two can share an image.
      grid.at(line, col) = Cell::make(static_cast<char32_t>(U'A' + (line + col) % 26),
                                      Color::rgb(static_cast<std::uint8_t>(line * 10), static_cast<std::uint8_t>(col * 6), 200));
    }
  }
  auto glyphs = glyph_cache::GlyphCache::create(c.font_size);
  ASSERT_TRUE(glyphs.has_value());
  test::ReferenceRenderer reference(*glyphs, r->pixel_width(), r->pixel_height(), r->pixels().size());
  // One reference picture serves both frames, since the grid and the cursor stay the same.
  const auto& want = reference.render(grid, kBar, true);
  // The second frame starts with a cache the first one has already overfilled, and must still give
  // the same picture.
  for (int frame = 0; frame < 2; ++frame) {
    r->render(grid, kBar, true);
    // The form of std::equal with four iterators also fails when the lengths differ.
    ASSERT_TRUE(std::equal(want.begin(), want.end(), r->pixels().begin(), r->pixels().end())) << frame;
  }
}

// Applies `edit` to a dozen cells picked at random, history included.
template <typename Edit>
void some_cells(test::MemoryGrid& g, ScreenMaker& m, Edit edit) {
  for (int i = 0; i < 12; ++i) {
    // For 12 screen lines this gives -4 to 11. The grid therefore needs at least four lines of
    // history, which is what ChangesBetweenFrames gives it.
    const int line = m.below(g.screen_lines() + 4) - 4;
    const int col = m.below(g.columns());
    // A line may hold fewer cells than the grid has columns. Such a pick is skipped, so fewer than
    // twelve cells may change, and the same cell may also be picked twice.
    if (static_cast<std::size_t>(col) < g.line(line).size()) edit(g.at(line, col), m);
  }
}

// Frames that follow one another on one renderer, each a small change of
// the one before, so that what the renderer remembers of earlier frames is
// put to use and must give way wherever something changed.
TEST(RenderEquivalence, ChangesBetweenFrames) {
  struct Step {
    const char* name;
    // A plain function pointer, so the lambdas below cannot capture anything. The grid and the
    // source of random values come in as arguments.
    void (*change)(test::MemoryGrid&, ScreenMaker&);
  };
  // The steps pile up on one grid, so their order matters: spills are added before they are
  // removed, a selection is set before it is cleared, and the view is live again before the next
  // round edits cells.
  const Step steps[] = {
      {.name = "nothing", .change = [](test::MemoryGrid&, ScreenMaker&) {}},
      {.name = "characters", .change = [](test::MemoryGrid& g, ScreenMaker& m) {
         some_cells(g, m, [](Cell& cell, ScreenMaker& mm) { cell.set_ch(mm.character()); });
       }},
      {.name = "foreground", .change = [](test::MemoryGrid& g, ScreenMaker& m) {
         some_cells(g, m, [](Cell& cell, ScreenMaker& mm) { cell.fg = mm.color(); });
       }},
      {.name = "background", .change = [](test::MemoryGrid& g, ScreenMaker& m) {
         some_cells(g, m, [](Cell& cell, ScreenMaker& mm) { cell.bg = mm.color(); });
       }},
      {.name = "flags", .change = [](test::MemoryGrid& g, ScreenMaker& m) {
         some_cells(g, m, [](Cell& cell, ScreenMaker& mm) {
           const std::uint32_t f[] = {grid::kInverse, grid::kUnderline, grid::kStrikeout, grid::kBold};
           // XOR toggles the flag, so the step clears it in cells that had it and sets it in the
           // others.
           cell.set_flags(cell.flags() ^ f[mm.below(4)]);
         });
       }},
      {.name = "spilling glyphs", .change = [](test::MemoryGrid& g, ScreenMaker& m) {
         some_cells(g, m, [](Cell& cell, ScreenMaker& mm) {
           // Box drawing glyphs have ink outside their own cell, so the neighbours have to be
           // redrawn correctly too.
           cell.set_ch(mm.chance(50) ? U'\u2500' : U'\u253C');
         });
       }},
      {.name = "spills removed", .change = [](test::MemoryGrid& g, ScreenMaker&) {
         for (int line = -4; line < g.screen_lines(); ++line) {
           for (std::size_t col = 0; col < g.line(line).size(); ++col) {
             // The bound catches more than box drawing: any character from U+2500 upwards becomes
             // an x, for example U+4E2D.
             if (g.at(line, static_cast<int>(col)).ch() >= 0x2500) g.at(line, static_cast<int>(col)).set_ch(U'x');
           }
         }
       }},
      {.name = "selection", .change = [](test::MemoryGrid& g, ScreenMaker& m) {
         grid::SelectionRange s;
         s.start = {m.below(g.screen_lines()), m.below(g.columns())};
         // The end may lie below the last screen line, for example 11 + 2 = 13 on a 12-line grid,
         // and on a single line it may come before the start. Renderer and reference must agree on
         // those as well.
         s.end = {s.start.line + m.below(3), m.below(g.columns())};
         s.is_block = m.chance(40);
         g.set_selection(s);
       }},
      {.name = "no selection", .change = [](test::MemoryGrid& g, ScreenMaker&) { g.set_selection(std::nullopt); }},
      {.name = "scrolled back", .change = [](test::MemoryGrid& g, ScreenMaker& m) { g.set_display_offset(1 + m.below(4)); }},
      {.name = "live again", .change = [](test::MemoryGrid& g, ScreenMaker&) { g.set_display_offset(0); }},
      {.name = "cursor", .change = [](test::MemoryGrid& g, ScreenMaker& m) {
         g.set_cursor(m.below(g.screen_lines()), m.below(g.columns()));
       }},
  };
  for (const float font_size : {16.0f, 10.0f}) {
    SCOPED_TRACE(::testing::Message() << "font size " << font_size);
    auto made = Renderer::create(40, 12, font_size);
    ASSERT_TRUE(made.has_value());
    Renderer& r = *made;
    auto glyphs = glyph_cache::GlyphCache::create(font_size);
    ASSERT_TRUE(glyphs.has_value());
    test::ReferenceRenderer reference(*glyphs, r.pixel_width(), r.pixel_height(), r.pixels().size());
    // The seed is the same for both font sizes, so both begin with the same random sequence.
    ScreenMaker maker(7);
    test::MemoryGrid grid(40, 12, 4);
    maker.fill(grid, 4, 85);
    // The first steps are meant to run on the live view, whatever offset the fill left behind.
    grid.set_display_offset(0);
    // From the second round on, each step starts from the grid and the caches that the round
    // before left. With 12 steps drawn twice, a font size compares 72 frames.
    for (int round = 0; round < 3; ++round) {
      for (const Step& step : steps) {
        SCOPED_TRACE(::testing::Message() << "round " << round << ", after: " << step.name);
        step.change(grid, maker);
        // Each state twice: the second frame reuses what the first one planned.
        for (int again = 0; again < 2; ++again) {
          r.render(grid, kUnderline, true);
          ASSERT_TRUE(same_picture(r, reference, grid, kUnderline, true)) << "frame " << again;
        }
      }
    }
  }
}

// A new picture size between frames: cells that were inside the picture
// lie partly or wholly outside it, and the other way round.
TEST(RenderEquivalence, ResizeBetweenFrames) {
  struct Size {
    int cols, rows;
  };
  // Against the grid of 32 x 11 cells the picture is smaller, larger in both directions (33 x 12),
  // a single cell, and wider but lower (45 x 3). The size 30 x 10 comes back after 1 x 1, so the
  // picture also has to grow again.
  const Size sizes[] = {{.cols = 30, .rows = 10}, {.cols = 20, .rows = 7}, {.cols = 33, .rows = 12},
                        {.cols = 1, .rows = 1}, {.cols = 30, .rows = 10}, {.cols = 45, .rows = 3}};
  auto made = Renderer::create(sizes[0].cols, sizes[0].rows, 16.0f);
  ASSERT_TRUE(made.has_value());
  Renderer& r = *made;
  auto glyphs = glyph_cache::GlyphCache::create(16.0f);
  ASSERT_TRUE(glyphs.has_value());
  ScreenMaker maker(11);
  test::MemoryGrid grid(32, 11, 2);
  maker.fill(grid, 2, 90);
  for (const Size& size : sizes) {
    SCOPED_TRACE(::testing::Message() << "picture " << size.cols << "x" << size.rows);
    // The size is given in cells. The reference below reads the new pixel dimensions, so the
    // resize must come before it.
    r.resize(static_cast<std::uint32_t>(size.cols), static_cast<std::uint32_t>(size.rows));
    // Only the reference is built anew for each size. The renderer lives on, with whatever it kept
    // from the previous size.
    test::ReferenceRenderer reference(*glyphs, r.pixel_width(), r.pixel_height(), r.pixels().size());
    for (int frame = 0; frame < 2; ++frame) {
      r.render(grid, kBlock, true);
      ASSERT_TRUE(same_picture(r, reference, grid, kBlock, true)) << "frame " << frame;
    }
  }
}

// Two screens that each need more cell images than the bounded cache holds,
// shown in turn: images remembered from one frame are evicted by the next.
TEST(RenderEquivalence, AlternatingScreensBeyondTheImageCache) {
  const float font_size = 60;
  auto r = Renderer::create(40, 24, font_size);
  ASSERT_TRUE(r.has_value());
  auto glyphs = glyph_cache::GlyphCache::create(font_size);
  ASSERT_TRUE(glyphs.has_value());
  test::ReferenceRenderer reference(*glyphs, r->pixel_width(), r->pixel_height(), r->pixels().size());
  test::MemoryGrid screens[2] = {test::MemoryGrid(40, 24), test::MemoryGrid(40, 24)};
  for (int s = 0; s < 2; ++s) {
    for (int line = 0; line < 24; ++line) {
      for (int col = 0; col < 40; ++col) {
        // Blue is 100 on the first screen and 200 on the second, and line and column set red and
        // green, so before the copy below no foreground colour occurs twice.
        screens[s].at(line, col) =
            Cell::make(static_cast<char32_t>(U'a' + (line + col + s) % 26),
                       Color::rgb(static_cast<std::uint8_t>(line * 10), static_cast<std::uint8_t>(col * 6),
                                  static_cast<std::uint8_t>(100 + s * 100)),
                       Color::default_background(), (line + col) % 7 == s ? grid::kUnderline : 0u);
      }
    }
  }
  // Most of the second screen equals the first, the rest differs.
  for (int line = 0; line < 24; line += 2) {
    // The 12 even lines become equal on both screens. The 12 odd lines keep their own colours,
    // letters and underlines, so a switch changes 480 cells and leaves 480 alone.
    for (int col = 0; col < 40; ++col) screens[1].at(line, col) = screens[0].at(line, col);
  }
  for (int frame = 0; frame < 6; ++frame) {
    SCOPED_TRACE(::testing::Message() << "frame " << frame);
    // Even frames show the first screen and odd ones the second, so each screen comes back twice
    // after the other has used the cache.
    const test::MemoryGrid& grid = screens[frame % 2];
    r->render(grid, kBar, true);
    ASSERT_TRUE(same_picture(*r, reference, grid, kBar, true));
  }
}

TEST(RenderEquivalence, ManyRandomScreens) {
  for (unsigned seed = 100; seed < 140; ++seed) {
    // Picks only the dimensions. expect_same seeds a second maker with the same number for the
    // cells, so one seed reproduces the whole case.
    ScreenMaker pick(seed);
    // Font sizes run from 8 to 27 and densities from 40 to 100 percent. Values in braces are
    // evaluated from left to right, so moving a field would change the cases that the seeds stand
    // for.
    const Case c{.name = "random", .font_size = static_cast<float>(8 + pick.below(20)),
                 .picture_cols = 1 + pick.below(30), .picture_rows = 1 + pick.below(10),
                 .grid_cols = 1 + pick.below(30), .grid_rows = 1 + pick.below(10),
                 .history = pick.below(5), .density = 40 + pick.below(61)};
    SCOPED_TRACE(::testing::Message() << "seed " << seed << " size " << c.font_size << " picture "
                                      << c.picture_cols << "x" << c.picture_rows << " grid " << c.grid_cols
                                      << "x" << c.grid_rows);
    expect_same(c, seed);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace velmo::renderer
