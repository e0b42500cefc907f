// The screen model on its own, without the terminal library: what the
// callbacks' cell operations, the history and resize do to the cells.

#include "emulator/screen/screen_model.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace velmo::emulator {
namespace {

const grid::Cell kPen = grid::Cell::blank();

// Writes ASCII `text` at (row, column) as the terminal would, glyph by glyph.
void put_text(ScreenModel& model, int row, int column, std::string_view text) {
  for (const char c : text) model.put_glyph(row, column++, static_cast<char32_t>(c), 1, kPen);
}

std::string text_of(const ScreenModel& model, int line) {
  std::string out;
  for (const auto& cell : model.line(line)) {
    if (cell.has(grid::kWideSpacer)) continue;
    const char32_t ch = cell.ch();
    out += ch < 0x80 ? static_cast<char>(ch) : '#';
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Every line from the oldest history line to the bottom row.
std::vector<std::string> all_text(const ScreenModel& model) {
  std::vector<std::string> out;
  for (int line = -model.history_size(); line < model.lines(); ++line) out.push_back(text_of(model, line));
  return out;
}

// A line feed at the bottom row: the whole screen scrolls up one row.
void line_feed_at_bottom(ScreenModel& model) {
  model.scroll(0, model.lines(), 0, model.columns(), 1, 0, grid::Cell::blank());
}

TEST(ScreenModel, ScrollingTheWholePrimaryScreenFillsTheHistory) {
  ScreenModel model(6, 2, 100);
  put_text(model, 0, 0, "one");
  put_text(model, 1, 0, "two");
  line_feed_at_bottom(model);
  EXPECT_EQ(all_text(model), (std::vector<std::string>{"one", "two", ""}));
  // A region that is not the whole screen keeps its lines to itself.
  model.scroll(1, 2, 0, 6, 1, 0, grid::Cell::blank());
  EXPECT_EQ(model.history_size(), 1);
  // So does the alternate screen.
  model.show_alternate(true, {1, 0, false});
  put_text(model, 1, 0, "alt");
  line_feed_at_bottom(model);
  EXPECT_EQ(model.history_size(), 0);
  model.show_alternate(false, {});
  EXPECT_EQ(all_text(model), (std::vector<std::string>{"one", "two", ""}));
}

TEST(ScreenModel, AScrolledBackViewFollowsItsText) {
  ScreenModel model(6, 2, 100);
  for (int i = 0; i < 4; ++i) {
    put_text(model, 1, 0, "l" + std::to_string(i));
    line_feed_at_bottom(model);
  }
  model.scroll_display(2);
  ASSERT_EQ(text_of(model, -model.display_offset()), "l1");
  line_feed_at_bottom(model);
  EXPECT_EQ(model.display_offset(), 3);
  EXPECT_EQ(text_of(model, -model.display_offset()), "l1");
  model.scroll_display(100);
  EXPECT_EQ(model.display_offset(), model.history_size());
}

TEST(ScreenModel, AGlyphOverHalfAWideCharacterBlanksTheOtherHalf) {
  ScreenModel model(6, 1, 0);
  model.put_glyph(0, 1, U'\u4e00', 2, kPen);
  model.put_glyph(0, 2, U'x', 1, kPen);
  const auto row = model.line(0);
  EXPECT_EQ(row[1].ch(), U' ');
  EXPECT_FALSE(row[1].has(grid::kWide));
  EXPECT_EQ(row[2].ch(), U'x');
  // A wide glyph in the last column has no room for its spacer: it is drawn
  // narrow rather than spilling past the row.
  model.put_glyph(0, 5, U'\u4e01', 2, kPen);
  EXPECT_FALSE(model.line(0)[5].has(grid::kWide));
}

TEST(ScreenModel, ResizeToTheSameSizeChangesNothing) {
  ScreenModel model(6, 3, 100);
  put_text(model, 0, 0, "abcdef");
  model.set_continued(0, 6);
  put_text(model, 1, 0, "gh");
  const CursorPlace cursor{1, 2, false};
  EXPECT_EQ(model.resize(6, 3, cursor), cursor);
  EXPECT_EQ(all_text(model), (std::vector<std::string>{"abcdef", "gh", ""}));
}

TEST(ScreenModel, ContinuedRowsRewrapAndComeBack) {
  ScreenModel model(6, 3, 100);
  put_text(model, 0, 0, "abcdef");
  model.set_continued(0, 6);
  put_text(model, 1, 0, "gh");
  put_text(model, 2, 0, "xyz");
  CursorPlace cursor{2, 3, false};
  cursor = model.resize(4, 3, cursor);
  // "abcdefgh" now takes two rows of four; "xyz" stays its own line.
  EXPECT_EQ(all_text(model), (std::vector<std::string>{"abcd", "efgh", "xyz"}));
  EXPECT_EQ(cursor, (CursorPlace{2, 3, false}));
  // Right after the "z" that now fills its row, the cursor waits to wrap.
  cursor = model.resize(3, 3, cursor);
  EXPECT_EQ(all_text(model), (std::vector<std::string>{"abc", "def", "gh", "xyz"}));
  EXPECT_EQ(model.history_size(), 1);
  EXPECT_EQ(cursor, (CursorPlace{2, 2, true}));
  cursor = model.resize(6, 3, cursor);
  EXPECT_EQ(all_text(model), (std::vector<std::string>{"abcdef", "gh", "xyz"}));
  EXPECT_EQ(cursor, (CursorPlace{2, 3, false}));
}

TEST(ScreenModel, ShrinkingUnderTheAlternateScreenResizesThePrimaryAsIfShown) {
  ScreenModel model(6, 5, 100);
  for (int r = 0; r < 4; ++r) put_text(model, r, 0, "l" + std::to_string(r + 1));
  put_text(model, 4, 0, "$ vim");
  model.show_alternate(true, {4, 5, false});
  put_text(model, 0, 0, "vim");
  model.resize(6, 3, {0, 3, false});
  model.show_alternate(false, {});
  EXPECT_EQ(all_text(model), (std::vector<std::string>{"l1", "l2", "l3", "l4", "$ vim"}));
  EXPECT_EQ(model.history_size(), 2);
}

TEST(ScreenModel, ShrinkingDropsBlankRowsBelowTheCursorFirst) {
  ScreenModel model(6, 5, 100);
  put_text(model, 0, 0, "top");
  put_text(model, 1, 0, "$");
  CursorPlace cursor = model.resize(6, 3, {1, 1, false});
  EXPECT_EQ(model.history_size(), 0);
  EXPECT_EQ(cursor, (CursorPlace{1, 1, false}));
  // Growing brings lines back from the history before adding blank rows.
  put_text(model, 2, 0, "x");
  line_feed_at_bottom(model);
  ASSERT_EQ(model.history_size(), 1);
  cursor = model.resize(6, 4, {2, 0, false});
  EXPECT_EQ(model.history_size(), 0);
  EXPECT_EQ(text_of(model, 0), "top");
  EXPECT_EQ(cursor, (CursorPlace{3, 0, false}));
}

TEST(ScreenModel, ReflowKeepsTheHistoryBound) {
  constexpr std::size_t kBound = 10000;
  ScreenModel model(80, 24, kBound);
  const std::string line(80, 'x');
  for (std::size_t i = 0; i < kBound + 24; ++i) {
    put_text(model, 23, 0, line);
    line_feed_at_bottom(model);
  }
  ASSERT_EQ(model.history_size(), static_cast<int>(kBound));
  model.resize(40, 24, {23, 0, false});
  EXPECT_EQ(model.history_size(), static_cast<int>(kBound));
  EXPECT_EQ(text_of(model, -1), std::string(40, 'x'));
  model.resize(120, 24, {23, 0, false});
  EXPECT_LE(model.history_size(), static_cast<int>(kBound));
}

}  // namespace
}  // namespace velmo::emulator
