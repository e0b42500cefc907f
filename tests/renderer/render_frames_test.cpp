// The renderer against the reference over runs of frames on one renderer,
// each frame changing the last one the way terminal output does: cells
// rewritten, rows scrolled, colours that never come back, boxes drawn, the
// selection, the view and the cursor moved, cells beyond the picture
// changed, the picture resized; and frames where nothing changes. So what
// the renderer keeps between frames (the plans of rows, cell images,
// composites of cells under their neighbours' ink, images taken from the
// last picture) is used, and must give way wherever something changed.
#include "reference_renderer.hpp"
#include "renderer/renderer.hpp"
#include "screen_maker.hpp"
#include "support/memory_grid.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <utility>

namespace velmo::renderer {
namespace {

using grid::Cell;
using grid::Color;
using test::MemoryGrid;
using test::ReferenceRenderer;
using test::same_picture;

// Characters whose ink reaches beyond their cell, or fills it: box drawing,
// blocks, combining marks (whose ink lies a cell or two to the left), the
// overhanging letters; and plain text, spaces, wide characters.
class Writer : public test::ScreenMaker {
 public:
  explicit Writer(unsigned seed) : ScreenMaker(seed) {}

  Color color() {
    switch (below(5)) {
      case 0: return Color::named(static_cast<grid::NamedColor>(below(29)));
      case 1: return Color::indexed(static_cast<std::uint8_t>(below(256)));
      case 2: return fresh();
      default: return chance(50) ? Color::default_foreground() : Color::default_background();
    }
  }
  // A true colour, almost never the same twice.
  Color fresh() {
    return Color::rgb(static_cast<std::uint8_t>(below(256)), static_cast<std::uint8_t>(below(256)),
                      static_cast<std::uint8_t>(below(256)));
  }

  char32_t character() {
    static constexpr char32_t kOverhang[] = {U'\u013D', U'\u0140', U'\u0125', U'\u27F6', U'\u2295', U'\u2030'};
    switch (below(12)) {
      case 0:
      case 1: return U' ';
      case 2: return static_cast<char32_t>(0x2500 + below(0x80));  // box drawing
      case 3: return static_cast<char32_t>(0x2580 + below(0x20));  // blocks
      case 4: return static_cast<char32_t>(0x0300 + below(0x37));  // combining marks
      case 5: return kOverhang[below(std::size(kOverhang))];
      default: return static_cast<char32_t>(0x21 + below(0x5E));
    }
  }

  std::uint32_t flags() {
    std::uint32_t f = 0;
    for (const std::uint32_t flag : {grid::kInverse, grid::kBold, grid::kUnderline, grid::kStrikeout}) {
      if (chance(8)) f |= flag;
    }
    return f;
  }

  // Writes one cell, or a wide character and its spacer.
  void cell(MemoryGrid& g, int line, int col) {
    if (chance(5) && col + 1 < g.columns()) {
      const Color fg = color(), bg = color();
      const char32_t wide = chance(50) ? static_cast<char32_t>(0x4E00 + below(0x100)) : U'\u013D';
      g.at(line, col) = Cell::make(wide, fg, bg, flags() | grid::kWide);
      g.at(line, col + 1) = Cell::make(U' ', fg, chance(50) ? bg : color(), grid::kWideSpacer);
      return;
    }
    g.at(line, col) = Cell::make(character(), color(), color(), flags());
  }

  void line(MemoryGrid& g, int line) {
    for (int col = 0; col < g.columns(); ++col) {
      if (chance(25)) {
        g.at(line, col) = Cell::blank();
      } else {
        cell(g, line, col);
      }
    }
  }

  // A box drawn with lines, in one colour, over a background or not.
  void box(MemoryGrid& g) {
    const int w = 2 + below(std::max(1, g.columns() - 2));
    const int h = 2 + below(std::max(1, g.screen_lines() - 2));
    const int x = below(g.columns() - w + 1);
    const int y = below(g.screen_lines() - h + 1);
    const Color fg = color();
    const Color bg = chance(50) ? Color::default_background() : color();
    for (int i = 0; i < w; ++i) {
      for (int j = 0; j < h; ++j) {
        const bool top = j == 0, bottom = j == h - 1, left = i == 0, right = i == w - 1;
        char32_t c = U' ';
        if ((top || bottom) && (left || right)) {
          c = top ? (left ? U'\u250C' : U'\u2510') : (left ? U'\u2514' : U'\u2518');
        } else if (top || bottom) {
          c = U'\u2500';
        } else if (left || right) {
          c = U'\u2502';
        } else if (chance(30)) {
          continue;
        }
        g.at(y + j, x + i) = Cell::make(c, fg, bg);
      }
    }
  }
};

enum Change { kStill, kCells, kScroll, kRowColours, kFreshColours, kBox, kSelection, kView, kCursor, kBeyond, kResize };

const char* name_of(Change c) {
  static constexpr const char* kNames[] = {"still",  "cells",     "scroll", "row colours", "fresh colours", "box",
                                           "selection", "view", "cursor", "beyond the picture", "resize"};
  return kNames[c];
}

struct FrameRun {
  const char* name;
  float font_size;
  int picture_cols, picture_rows;
  int grid_cols, grid_rows;
  int history;
  int frames;
};

class Frames {
 public:
  Frames(const FrameRun& run, unsigned seed)
      : run_(run), writer_(seed), grid_(run.grid_cols, run.grid_rows, run.history), cols_(run.picture_cols),
        rows_(run.picture_rows) {
    auto made = Renderer::create(cols_, rows_, run.font_size);
    EXPECT_TRUE(made.has_value());
    renderer_ = std::make_unique<Renderer>(std::move(*made));
    auto glyphs = glyph_cache::GlyphCache::create(run.font_size);
    EXPECT_TRUE(glyphs.has_value());
    glyphs_ = std::make_unique<glyph_cache::GlyphCache>(std::move(*glyphs));
    new_reference();
    for (int line = -run.history; line < run.grid_rows; ++line) writer_.line(grid_, line);
  }

  Change pick() {
    const int roll = writer_.below(100);
    if (roll < 30) return kStill;
    if (roll < 45) return kCells;
    if (roll < 55) return kScroll;
    if (roll < 60) return kRowColours;
    if (roll < 66) return kFreshColours;
    if (roll < 74) return kBox;
    if (roll < 79) return kSelection;
    if (roll < 84) return kView;
    if (roll < 92) return kCursor;
    if (roll < 98) return kBeyond;
    return kResize;
  }

  void apply(Change change) {
    MemoryGrid& g = grid_;
    switch (change) {
      case kStill: break;
      case kCells:
        for (int i = 1 + writer_.below(8); i > 0; --i) {
          writer_.cell(g, writer_.below(g.screen_lines() + run_.history) - run_.history, writer_.below(g.columns()));
        }
        break;
      case kScroll: {
        // Up into the history, or down from the top (a reverse index).
        const int n = 1 + writer_.below(3);
        if (writer_.chance(70)) {
          for (int line = -run_.history; line < g.screen_lines(); ++line) {
            if (line + n < g.screen_lines()) {
              for (int col = 0; col < g.columns(); ++col) g.at(line, col) = g.at(line + n, col);
            } else {
              writer_.line(g, line);
            }
          }
        } else {
          for (int line = g.screen_lines() - 1; line >= 0; --line) {
            if (line - n >= 0) {
              for (int col = 0; col < g.columns(); ++col) g.at(line, col) = g.at(line - n, col);
            } else {
              writer_.line(g, line);
            }
          }
        }
        break;
      }
      case kRowColours: {
        const int line = writer_.below(g.screen_lines());
        const Color fg = writer_.color(), bg = writer_.color();
        for (int col = 0; col < g.columns(); ++col) {
          g.at(line, col).fg = fg;
          g.at(line, col).bg = bg;
        }
        break;
      }
      case kFreshColours:
        for (int line = 0; line < g.screen_lines(); ++line) {
          for (int col = 0; col < g.columns(); ++col) {
            g.at(line, col).fg = writer_.fresh();
            if (writer_.chance(50)) g.at(line, col).bg = writer_.fresh();
          }
        }
        break;
      case kBox: writer_.box(g); break;
      case kSelection:
        if (writer_.chance(40)) {
          g.set_selection(std::nullopt);
        } else {
          grid::SelectionRange s;
          s.start = {writer_.below(g.screen_lines()), writer_.below(g.columns())};
          s.end = {s.start.line + writer_.below(3), writer_.below(g.columns())};
          s.is_block = writer_.chance(40);
          g.set_selection(s);
        }
        break;
      case kView: g.set_display_offset(writer_.below(run_.history + 1)); break;
      case kCursor: g.set_cursor(writer_.below(g.screen_lines() + 1), writer_.below(g.columns() + 1)); break;
      case kBeyond:
        // Cells the picture cuts off or does not show, whose ink may reach in.
        for (int i = 0; i < 4; ++i) {
          const int line = std::min(rows_ + writer_.below(2), g.screen_lines() - 1);
          const int col = std::min(cols_ - 1 + writer_.below(3), g.columns() - 1);
          if (line >= 0 && col >= 0) writer_.cell(g, line, col);
        }
        break;
      case kResize:
        cols_ = std::max(1, run_.picture_cols + writer_.below(5) - 2);
        rows_ = std::max(1, run_.picture_rows + writer_.below(3) - 1);
        renderer_->resize(static_cast<std::uint32_t>(cols_), static_cast<std::uint32_t>(rows_));
        new_reference();
        break;
    }
  }

  ::testing::AssertionResult frame() {
    const auto style = static_cast<CursorShape>(writer_.below(4));
    const bool visible = writer_.chance(80);
    renderer_->render(grid_, style, visible);
    return same_picture(*renderer_, *reference_, grid_, style, visible);
  }

 private:
  void new_reference() {
    reference_ = std::make_unique<ReferenceRenderer>(*glyphs_, renderer_->pixel_width(), renderer_->pixel_height(),
                                                     renderer_->pixels().size());
  }

  FrameRun run_;
  Writer writer_;
  MemoryGrid grid_;
  int cols_;
  int rows_;
  std::unique_ptr<Renderer> renderer_;
  std::unique_ptr<glyph_cache::GlyphCache> glyphs_;
  std::unique_ptr<ReferenceRenderer> reference_;
};

TEST(RenderFrames, ScreensThatChangeFromFrameToFrame) {
  const FrameRun runs[] = {
      {.name = "80x24", .font_size = 16, .picture_cols = 80, .picture_rows = 24, .grid_cols = 80, .grid_rows = 24, .history = 4, .frames = 60},
      {.name = "emulator larger", .font_size = 16, .picture_cols = 30, .picture_rows = 10, .grid_cols = 34, .grid_rows = 12, .history = 3, .frames = 80},
      {.name = "emulator smaller", .font_size = 10, .picture_cols = 36, .picture_rows = 10, .grid_cols = 30, .grid_rows = 8, .history = 2, .frames = 80},
      {.name = "size 7", .font_size = 7, .picture_cols = 30, .picture_rows = 10, .grid_cols = 30, .grid_rows = 10, .history = 2, .frames = 80},
      {.name = "size 12.5", .font_size = 12.5f, .picture_cols = 25, .picture_rows = 8, .grid_cols = 27, .grid_rows = 8, .history = 0, .frames = 80},
      {.name = "size 60", .font_size = 60, .picture_cols = 16, .picture_rows = 6, .grid_cols = 16, .grid_rows = 6, .history = 1, .frames = 40},
  };
  unsigned seed = 1;
  for (const FrameRun& run : runs) {
    SCOPED_TRACE(run.name);
    Frames frames(run, seed++);
    for (int i = 0; i < run.frames; ++i) {
      const Change change = frames.pick();
      SCOPED_TRACE(::testing::Message() << "frame " << i << " after: " << name_of(change));
      frames.apply(change);
      ASSERT_TRUE(frames.frame());
    }
  }
}

// Lines of box drawing in changing colours: far more combinations of a cell
// and its neighbours' ink than the composites held, shown in turn, each
// twice, so that composites made in one frame are evicted by the next.
TEST(RenderFrames, MoreCompositesThanTheCacheHolds) {
  const float font_size = 60;
  auto r = Renderer::create(40, 24, font_size);
  ASSERT_TRUE(r.has_value());
  auto glyphs = glyph_cache::GlyphCache::create(font_size);
  ASSERT_TRUE(glyphs.has_value());
  ReferenceRenderer reference(*glyphs, r->pixel_width(), r->pixel_height(), r->pixels().size());
  std::vector<MemoryGrid> screens;
  for (int s = 0; s < 3; ++s) {
    MemoryGrid grid(40, 24);
    Writer writer(100 + s);
    for (int line = 0; line < 24; ++line) {
      for (int col = 0; col < 40; ++col) {
        grid.at(line, col) = Cell::make(static_cast<char32_t>(0x2500 + writer.below(0x80)), writer.fresh(),
                                        writer.chance(30) ? writer.fresh() : Color::default_background());
      }
    }
    screens.push_back(std::move(grid));
  }
  for (int frame = 0; frame < 12; ++frame) {
    SCOPED_TRACE(::testing::Message() << "frame " << frame);
    const MemoryGrid& grid = screens[static_cast<std::size_t>(frame / 2 % 3)];
    r->render(grid, kBlock, false);
    ASSERT_TRUE(same_picture(*r, reference, grid, kBlock, false));
  }
}

// Short stretches of coloured blanks between letters, in more colours in
// one frame than the renderer keeps pictures of one colour for.
TEST(RenderFrames, ManyColoursOfShortFills) {
  auto r = Renderer::create(80, 24, 16.0f);
  ASSERT_TRUE(r.has_value());
  auto glyphs = glyph_cache::GlyphCache::create(16.0f);
  ASSERT_TRUE(glyphs.has_value());
  ReferenceRenderer reference(*glyphs, r->pixel_width(), r->pixel_height(), r->pixels().size());
  MemoryGrid grid(80, 24);
  Writer writer(9);
  for (int line = 0; line < 24; ++line) {
    for (int col = 0; col < 80; ++col) {
      grid.at(line, col) = col % 3 == 0 ? Cell::make(static_cast<char32_t>(U'a' + col % 26)) : Cell::make(U' ', Color::default_foreground(), writer.fresh());
    }
  }
  for (int frame = 0; frame < 4; ++frame) {
    SCOPED_TRACE(::testing::Message() << "frame " << frame);
    r->render(grid, kBar, true);
    ASSERT_TRUE(same_picture(*r, reference, grid, kBar, true));
  }
}

// Sequences that each lead the renderer's memory of earlier frames along a
// path where it must give way: a cell painted without an image that turns
// blank and comes back; text and boxes that scroll a line a frame, up and
// down; a box that stays until its composites are made, then changes; cells
// that stay (and keep their pixels) while ink and the cursor come and go.
TEST(RenderFrames, SequencesThatTestWhatIsKept) {
  struct Sequence {
    const char* name;
    void (*step)(MemoryGrid&, int frame);
  };
  const Sequence sequences[] = {
      {.name = "a new cell, blank, then back", .step = [](MemoryGrid& g, int frame) {
         const Cell x = Cell::make(U'Q', Color::rgb(1, 2, 3), Color::rgb(200, 100, 7));
         g.at(2, 3) = frame % 3 == 1 ? Cell::blank() : x;
         g.at(2, 20) = Cell::make(U'k');  // so that the row matches no other
         g.at(5, 10) = frame % 5 == 2 ? Cell::blank() : Cell::make(U'\u2500', Color::rgb(9, 8, static_cast<std::uint8_t>(frame)));
       }},
      {.name = "scrolling a line a frame", .step = [](MemoryGrid& g, int frame) {
         for (int line = 0; line < g.screen_lines(); ++line) {
           const int source = line + frame;
           for (int col = 0; col < g.columns(); ++col) {
             const char32_t c = source % 4 == 0 ? U'\u2500' : (col % 7 == 0 ? U'\u2502' : static_cast<char32_t>(U'a' + (source * 3 + col) % 26));
             g.at(line, col) = Cell::make(c, Color::indexed(static_cast<std::uint8_t>(source % 8)),
                                          source % 5 == 0 ? Color::indexed(17) : Color::default_background());
           }
         }
       }},
      {.name = "scrolling down a line a frame", .step = [](MemoryGrid& g, int frame) {
         for (int line = 0; line < g.screen_lines(); ++line) {
           const int source = line - frame + 100;
           for (int col = 0; col < g.columns(); ++col) {
             const char32_t c = source % 3 == 0 ? U'\u253C' : static_cast<char32_t>(U'A' + (source + col) % 26);
             g.at(line, col) = Cell::make(c, Color::indexed(static_cast<std::uint8_t>(9 + source % 6)));
           }
         }
       }},
      {.name = "a box that stays, then changes", .step = [](MemoryGrid& g, int frame) {
         for (int col = 2; col < 20; ++col) {
           g.at(1, col) = Cell::make(U'\u2550', Color::indexed(3));
           g.at(6, col) = Cell::make(U'\u2500', Color::indexed(3), Color::indexed(17));
         }
         for (int line = 1; line < 7; ++line) g.at(line, 2) = g.at(line, 19) = Cell::make(U'\u2502', Color::indexed(3));
         if (frame >= 5) g.at(2, 10) = Cell::make(U'\u253C', Color::indexed(static_cast<std::uint8_t>(frame % 16)));
         if (frame >= 8) g.at(1, 11) = Cell::make(U'x');
       }},
      {.name = "cells that stay while ink and the cursor come and go", .step = [](MemoryGrid& g, int frame) {
         // The cursor passes (2, 10) in frame 2 and (7, 11) in frame 7.
         g.at(2, 10) = Cell::make(U'm', Color::rgb(30, 200, 90), Color::rgb(40, 0, 60));
         g.at(7, 11) = Cell::make(U'\u00E5', Color::indexed(6));
         const char32_t around[] = {U'W', U'\u00C5', U'g', U' ', U'\u2571', U'f'};
         const std::uint32_t flags = grid::kBold | (frame % 2 == 0 ? grid::kItalic : 0u);
         const char32_t ink = around[frame % 6];
         const std::pair<int, int> spots[] = {{2, 9}, {2, 11}, {1, 10}, {3, 10}, {7, 10}, {6, 11}, {8, 11}};
         for (const auto& [line, col] : spots) {
           g.at(line, col) = frame % 7 == 4 ? Cell::blank() : Cell::make(ink, Color::indexed(static_cast<std::uint8_t>(frame % 8 + 1)), Color::default_background(), flags);
         }
       }},
  };
  for (const Sequence& sequence : sequences) {
    SCOPED_TRACE(sequence.name);
    auto r = Renderer::create(24, 9, 16.0f);
    ASSERT_TRUE(r.has_value());
    auto glyphs = glyph_cache::GlyphCache::create(16.0f);
    ASSERT_TRUE(glyphs.has_value());
    ReferenceRenderer reference(*glyphs, r->pixel_width(), r->pixel_height(), r->pixels().size());
    MemoryGrid grid(24, 9);
    for (int frame = 0; frame < 14; ++frame) {
      SCOPED_TRACE(::testing::Message() << "frame " << frame);
      sequence.step(grid, frame);
      grid.set_cursor(frame % 9, (frame * 5) % 24);
      r->render(grid, kBlock, frame % 4 != 3);
      ASSERT_TRUE(same_picture(*r, reference, grid, kBlock, frame % 4 != 3));
    }
  }
}

}  // namespace
}  // namespace velmo::renderer
