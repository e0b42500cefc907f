// The scrollback history, grid line numbering and the display offset.

#include "screen_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmo::emulator::testing {
namespace {

// "line N\r\n" for N in [first, first + count).
std::string numbered_lines(int first, int count) {
  // The trailing "\r\n" leaves the cursor on an empty row below the last line. Once the screen has
  // filled, L rows hold the newest L - 1 lines and the rest are in the history: 12 lines on 3 rows
  // leave 2 on screen and put 10 in the history.
  std::string out;
  for (int i = first; i < first + count; ++i) out += "line " + std::to_string(i) + "\r\n";
  return out;
}

TEST(History, KeepsTenThousandLinesAndDropsTheOldestFirst) {
  auto emulator = make_emulator(20, 5);
  // 4 lines stay on screen above the cursor's empty row, the rest scroll off.
  feed(*emulator, numbered_lines(0, 10004));
  EXPECT_EQ(emulator->history_size(), 10000);
  EXPECT_EQ(line_text(*emulator, -10000), "line 0");
  EXPECT_EQ(line_text(*emulator, -1), "line 9999");
  EXPECT_EQ(line_text(*emulator, 0), "line 10000");
  EXPECT_EQ(line_text(*emulator, 3), "line 10003");
  // One past the oldest line gives an empty row, so a caller may probe beyond the end.
  EXPECT_TRUE(emulator->line(-10001).empty());

  feed(*emulator, numbered_lines(10004, 1));
  EXPECT_EQ(emulator->history_size(), 10000);
  EXPECT_EQ(line_text(*emulator, -10000), "line 1");
  EXPECT_EQ(line_text(*emulator, -1), "line 10000");
}

TEST(History, LinesKeepNoTrailingBlanks) {
  auto emulator = make_emulator(20, 2);
  // On two rows the second line feed pushes "ab" out and the third pushes out the empty row. The
  // red blank is then in row 0, still on the live screen.
  feed(*emulator, "ab\r\n\r\n\x1b[41m \x1b[m\r\n");
  ASSERT_EQ(emulator->history_size(), 2);
  EXPECT_EQ(emulator->line(-2).size(), 2u);
  EXPECT_EQ(emulator->line(-1).size(), 0u);
  EXPECT_EQ(emulator->line(0).size(), 20u);  // the live screen is always whole
  // A coloured blank is not a blank: it stays.
  ASSERT_EQ(emulator->line(0)[0].bg, grid::Color::indexed(1));
  // Pushes the red blank into the history, where trimming stops at it: one cell is kept of the
  // twenty.
  feed(*emulator, "\r\n");
  ASSERT_EQ(emulator->line(-1).size(), 1u);
  EXPECT_EQ(emulator->line(-1)[0].bg, grid::Color::indexed(1));
}

TEST(History, GridLinesOutsideScreenAndHistoryAreEmpty) {
  auto emulator = make_emulator(10, 3);
  EXPECT_TRUE(emulator->line(3).empty());
  // Nothing has scrolled off yet, so even the first history line is outside.
  EXPECT_TRUE(emulator->line(-1).empty());
  EXPECT_EQ(emulator->line(2).size(), 10u);
}

TEST(History, AHistoryOfZeroLinesKeepsNothing) {
  auto emulator = make_emulator(10, 2, nullptr, 0);
  feed(*emulator, numbered_lines(0, 5));
  EXPECT_EQ(emulator->history_size(), 0);
  // With no history the largest offset is 0, so asking to go back 3 lines leaves the view where it
  // is.
  emulator->scroll_display(3);
  EXPECT_EQ(emulator->display_offset(), 0);
}

TEST(History, NothingEntersFromThePartialScrollRegion) {
  struct Case {
    const char* name;
    const char* setup;
  };
  // Each setup puts the cursor on the bottom row of its region, since setting margins moves it
  // home, so that the line feeds scroll inside the region. The first region starts at the screen's
  // top row and still feeds nothing to the history. The last one spans the full height but only
  // columns 1 to 5, which is also not the whole screen.
  const Case cases[] = {
      {.name = "top region", .setup = "\x1b[1;3r\x1b[3;1H"},
      {.name = "bottom region", .setup = "\x1b[2;4r\x1b[4;1H"},
      {.name = "middle region", .setup = "\x1b[2;3r\x1b[3;1H"},
      {.name = "left and right margins", .setup = "\x1b[?69h\x1b[1;5s\x1b[4;1H"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto emulator = make_emulator(10, 4);
    feed(*emulator, c.setup);
    feed(*emulator, numbered_lines(0, 20));
    EXPECT_EQ(emulator->history_size(), 0) << escaped(c.setup);
  }
}

TEST(History, NothingEntersFromTheAlternateScreen) {
  auto emulator = make_emulator(10, 3);
  feed(*emulator, numbered_lines(0, 4));
  ASSERT_EQ(emulator->history_size(), 2);
  feed(*emulator, "\x1b[?1049h");
  EXPECT_EQ(emulator->history_size(), 0);  // the alternate screen has none of its own
  EXPECT_TRUE(emulator->line(-1).empty());
  // Enough output to scroll the alternate screen many times; none of it may show up in the primary
  // history checked below.
  feed(*emulator, numbered_lines(100, 10));
  EXPECT_EQ(line_text(*emulator, 1), "line 109");
  feed(*emulator, "\x1b[?1049l");
  EXPECT_EQ(emulator->history_size(), 2);
  EXPECT_EQ(line_text(*emulator, -1), "line 1");
  EXPECT_EQ(line_text(*emulator, 0), "line 2");
}

TEST(DisplayOffset, ClampsToTheHistory) {
  // The test keeps its own handle on the sink, so it can empty it between steps while the emulator
  // goes on writing to it.
  auto events = std::make_shared<std::vector<Event>>();
  auto emulator = make_emulator(10, 3, events);
  struct Step {
    int delta;
    int offset;
  };
  feed(*emulator, numbered_lines(0, 12));  // 10 lines in the history
  ASSERT_EQ(emulator->history_size(), 10);
  // The steps build on each other: 0 + 5 = 5, then clamped to 10, then 10 - 3 = 7, then clamped to
  // 0. The last two are the limits of int; the smallest is written as a subtraction because
  // 2147483648 does not fit an int literal.
  const Step steps[] = {{.delta = 5, .offset = 5},       {.delta = 100000, .offset = 10}, {.delta = -3, .offset = 7},
                        {.delta = -100000, .offset = 0}, {.delta = -1, .offset = 0},      {.delta = 0, .offset = 0},
                        {.delta = 2147483647, .offset = 10}, {.delta = -2147483647 - 1, .offset = 0}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.delta);
    // Drops the events of the feed and of the step before, so that the count below belongs to this
    // call alone.
    events->clear();
    emulator->scroll_display(s.delta);
    EXPECT_EQ(emulator->display_offset(), s.offset);
    // The event comes once for each call, even when the offset does not change, as with a delta of
    // 0.
    ASSERT_EQ(events->size(), 1u);
    EXPECT_EQ((*events)[0].kind, EventKind::mouse_cursor_dirty);
  }
}

TEST(DisplayOffset, EmptyHistoryStaysOnTheLiveScreen) {
  auto emulator = make_emulator(10, 3);
  emulator->scroll_display(5);
  EXPECT_EQ(emulator->display_offset(), 0);
}

TEST(DisplayOffset, StaysOnItsTextWhileOutputArrives) {
  auto emulator = make_emulator(10, 3, nullptr, 20);
  feed(*emulator, numbered_lines(0, 12));  // history: line 0 .. line 9
  emulator->scroll_display(4);
  // The top row of the view shows grid line -4: "line 6".
  ASSERT_EQ(line_text(*emulator, -emulator->display_offset()), "line 6");
  feed(*emulator, numbered_lines(12, 5));
  // Five new lines entered the history, so the offset grew from 4 to 9 to keep the same text at
  // the top.
  EXPECT_EQ(emulator->display_offset(), 9);
  EXPECT_EQ(line_text(*emulator, -emulator->display_offset()), "line 6");
  // Once the history is full the view is pushed along with its oldest line.
  feed(*emulator, numbered_lines(17, 30));
  EXPECT_EQ(emulator->history_size(), 20);
  EXPECT_EQ(emulator->display_offset(), 20);
  EXPECT_EQ(line_text(*emulator, -20), "line 25");
}

TEST(DisplayOffset, OutputOnTheLiveScreenDoesNotMoveTheView) {
  auto emulator = make_emulator(10, 3);
  feed(*emulator, numbered_lines(0, 12));
  feed(*emulator, numbered_lines(12, 3));
  // Only a view that is scrolled back follows its text; at offset 0 it stays with the newest
  // output.
  EXPECT_EQ(emulator->display_offset(), 0);
}

TEST(Resize, RowsLeaveTheTopForTheHistoryAndComeBack) {
  auto emulator = make_emulator(10, 5);
  feed(*emulator, "a\r\nb\r\nc\r\nd\r\ne");
  // The cursor is on the bottom row, so there are no blank rows below it to give up: three rows
  // leave at the top and the cursor moves from row 4 to row 1.
  emulator->resize(10, 2);
  EXPECT_EQ(emulator->screen_lines(), 2);
  EXPECT_EQ(emulator->history_size(), 3);
  EXPECT_EQ(line_text(*emulator, -3), "a");
  EXPECT_EQ(line_text(*emulator, 0), "d");
  EXPECT_EQ(line_text(*emulator, 1), "e");
  EXPECT_EQ(emulator->cursor(), (grid::Point{.line = 1, .column = 1}));
  // The three history lines return first and make five rows with the two on screen; only the sixth
  // is a new blank one. The cursor moves down by the same three.
  emulator->resize(10, 6);
  EXPECT_EQ(emulator->history_size(), 0);
  EXPECT_EQ(line_text(*emulator, 0), "a");
  EXPECT_EQ(line_text(*emulator, 4), "e");
  EXPECT_EQ(line_text(*emulator, 5), "");
  EXPECT_EQ(emulator->cursor(), (grid::Point{.line = 4, .column = 1}));
}

TEST(Resize, BlankRowsBelowTheCursorGoFirst) {
  auto emulator = make_emulator(10, 5);
  feed(*emulator, "a\r\nb");
  // The two rows removed are blanks under the cursor, so "a" stays on screen and the cursor does
  // not move.
  emulator->resize(10, 3);
  EXPECT_EQ(emulator->history_size(), 0);
  EXPECT_EQ(line_text(*emulator, 0), "a");
  EXPECT_EQ(emulator->cursor(), (grid::Point{.line = 1, .column = 1}));
}

TEST(Resize, ColumnsWrapTheTextAgain) {
  auto emulator = make_emulator(10, 3);
  // Ten digits fill the row exactly, so the cursor stays on the last column, waiting to wrap.
  feed(*emulator, "0123456789");
  emulator->resize(4, 3);
  EXPECT_EQ(line_text(*emulator, 0), "0123");
  EXPECT_EQ(line_text(*emulator, 1), "4567");
  EXPECT_EQ(line_text(*emulator, 2), "89");
  EXPECT_EQ(emulator->line(0).size(), 4u);
  emulator->resize(8, 3);
  EXPECT_EQ(line_text(*emulator, 0), "01234567");
  EXPECT_EQ(line_text(*emulator, 1), "89");
  EXPECT_EQ(emulator->line(0).size(), 8u);
  emulator->resize(10, 3);
  EXPECT_EQ(line_text(*emulator, 0), "0123456789");
  EXPECT_EQ(line_text(*emulator, 1), "");
  // Back where it was: waiting to wrap after the last digit.
  EXPECT_EQ(emulator->cursor(), (grid::Point{.line = 0, .column = 9}));
  // If the resizes had lost the waiting state, the "x" would overwrite the "9" instead of starting
  // the next row.
  feed(*emulator, "x");
  EXPECT_EQ(line_text(*emulator, 1), "x");
}

TEST(Resize, TheViewNeverPassesTheHistory) {
  auto emulator = make_emulator(10, 3);
  feed(*emulator, numbered_lines(0, 6));  // 4 in the history
  emulator->scroll_display(4);
  // Three rows on screen and four from the history fill the seven exactly. The offset of 4 then
  // has no history to point into and must fall to 0.
  emulator->resize(10, 7);  // all of them come back
  EXPECT_EQ(emulator->history_size(), 0);
  EXPECT_EQ(emulator->display_offset(), 0);
}

TEST(Resize, ZeroOrNegativeSizesBecomeOne) {
  auto emulator = make_emulator(10, 3);
  emulator->resize(0, -5);
  EXPECT_EQ(emulator->columns(), 1);
  EXPECT_EQ(emulator->screen_lines(), 1);
  // Printing and line feeds must still work on a grid of a single cell.
  feed(*emulator, "abc\r\n");
  EXPECT_EQ(emulator->line(0).size(), 1u);
}

TEST(Selection, IsStoredForTheView) {
  auto emulator = make_emulator(10, 3);
  EXPECT_FALSE(emulator->selection().has_value());
  // The start lies in a history that is still empty: the range is kept as given and not clamped to
  // existing lines.
  const grid::SelectionRange range{.start = {.line = -2, .column = 3}, .end = {.line = 1, .column = 4}, .is_block = true};
  emulator->set_selection(range);
  ASSERT_TRUE(emulator->selection().has_value());
  EXPECT_EQ(emulator->selection()->start, range.start);
  EXPECT_EQ(emulator->selection()->end, range.end);
  EXPECT_TRUE(emulator->selection()->is_block);
  emulator->set_selection(std::nullopt);
  EXPECT_FALSE(emulator->selection().has_value());
}

}  // namespace
}  // namespace velmo::emulator::testing

namespace velmo::emulator::testing {
namespace {

TEST(Resize, MarginsBeyondTheNewSizeAreReset) {
  struct Case {
    const char* name;
    const char* before;
  };
  const Case cases[] = {
      {.name = "top and bottom margins", .before = "\x1b[5;20r"},
      {.name = "left and right margins", .before = "\x1b[?69h\x1b[10;70s"},
      {.name = "both, in origin mode", .before = "\x1b[?69h\x1b[10;70s\x1b[5;20r\x1b[?6h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto emulator = make_emulator(80, 51);
    feed(*emulator, c.before);
    // All margins set above now lie outside the grid. The bytes that follow scroll, insert and
    // delete lines and characters, the operations that work between the margins.
    emulator->resize(2, 1);
    feed(*emulator, "x\nxxxx\n\n\n\x1b[Sx\x1b[3Lx\x1b[2Mx\x1b[4@x\x1b[4P");
    emulator->resize(30, 10);
    // Runs the same check after growing: 100 characters take four rows of 30 from the bottom row,
    // so the text wraps and scrolls.
    feed(*emulator, "\x1b[10;1H" + std::string(100, 'y') + "\n\n\x1b[T");
    EXPECT_EQ(emulator->screen_lines(), 10);
    EXPECT_EQ(emulator->line(0).size(), 30u) << escaped(c.before);
  }
}

TEST(Resize, ACursorSavedOffTheNewScreenIsRestoredOntoIt) {
  // The literals are split because a hex escape takes every hex digit after it: "\x1b8" would be
  // read as one number.
  const char* const restores[] = {"\x1b" "8", "\x1b[?1048l", "\x1b[?1049h\x1b[?1049l"};
  for (const char* restore : restores) {
    SCOPED_TRACE(escaped(restore));
    auto emulator = make_emulator(80, 24);
    // Index 2 of the two-byte restore is its terminating zero, so it picks the matching two-byte
    // save; the others are paired with mode 1048. The position saved is row 19, column 69, counted
    // from zero.
    feed(*emulator, std::string("\x1b[20;70H") + (restore[2] == '?' ? "\x1b[?1048h" : "\x1b" "7"));
    emulator->resize(10, 3);
    feed(*emulator, std::string(restore) + "x");
    // Row 19 and column 69 are pulled in to row 2 and column 9. The "x" fills the last column, so
    // the cursor stays on it.
    EXPECT_EQ(emulator->cursor(), (grid::Point{.line = 2, .column = 9}));
    EXPECT_EQ(line_text(*emulator, 2), "         x");
  }
}

TEST(Resize, KeepsTheCursorAndTheSavedCursor) {
  auto emulator = make_emulator(20, 10);
  feed(*emulator, "\x1b[3;4H\x1b" "7\x1b[6;8H");
  // Both positions fit the new size, and the two rows removed are blanks below the cursor, so
  // neither position may shift.
  emulator->resize(15, 8);
  EXPECT_EQ(emulator->cursor(), (grid::Point{.line = 5, .column = 7}));
  feed(*emulator, "\x1b" "8");
  EXPECT_EQ(emulator->cursor(), (grid::Point{.line = 2, .column = 3}));
}

}  // namespace
}  // namespace velmo::emulator::testing
