// Reflow on a change of columns, through the whole emulator: lines that
// wrapped join again and wrap at the new width, in the history as on the
// screen; narrowing and widening back gives the original lines exactly.

#include "fuzz/fuzz_program.hpp"
#include "screen_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace velmo::emulator::testing {
namespace {

struct Size {
  int columns = 0;
  int lines = 0;
};

// One row of the table: what to feed at which size, the resizes to apply, and what the emulator
// must hold afterwards. The initialisers name their fields, so they must keep this order, and a
// field left out takes its default.
struct ReflowCase {
  const char* name;
  Size size;
  const char* input;
  int scroll = 0;                // the view moved back this far before the resizes
  std::vector<Size> resizes;
  const char* after = "";        // fed after the resizes
  std::vector<std::string> history;  // oldest first
  std::vector<std::string> screen;   // the rows that hold text, from the top
  // Counted from zero. A cursor waiting to wrap stands on the last column, not one past it.
  grid::Point cursor;
  // The expected display offset after the resizes, in rows of the new width. It can differ from
  // `scroll`: two rows of 4 that join into one of 8 turn an offset of 2 into 1.
  int offset = 0;
  // Off where the way back cannot be exact: text was written after the resize, the alternate
  // screen was cut, or the history bound dropped lines.
  bool round_trip = true;        // back to `size`, every cell as before the resizes
  // Applies to the rows after wrapping. With a bound of 3, two history lines of ten become four
  // rows of five, a fifth leaves the screen, and only the newest three stay.
  std::size_t history_lines = 10000;
};

// The cursor is placed by its distance from the start of the joined line. In "hello world foo" at
// width 10 it stands on cell 12, the "f", which at width 6 is row 2, column 0. Past the end of
// "hello", cell 8 at width 4 is also row 2, column 0. A wide character that would straddle the
// edge moves down whole and leaves one cell unused, so "ab" and one wide character fill only 4 of
// 5 columns.
const ReflowCase kCases[] = {
    {.name = "the cut text comes back",
     .size = {10, 3},
     .input = "abcdefghijKL",
     .resizes = {{5, 3}},
     .screen = {"abcde", "fghij", "KL"},
     .cursor = {2, 2}},
    {.name = "wrapped prose",
     .size = {10, 3},
     .input = "the quick brown fox jumps",
     .resizes = {{6, 3}},
     .history = {"the qu", "ick br"},
     .screen = {"own fo", "x jump", "s"},
     .cursor = {2, 1}},
    {.name = "wrapped prose, wider",
     .size = {6, 5},
     .input = "the quick brown fox jumps",
     .resizes = {{13, 5}},
     .screen = {"the quick bro", "wn fox jumps"},
     .cursor = {1, 12}},
    {.name = "a line exactly the width is not joined to the next",
     .size = {5, 3},
     .input = "abcde\r\nfg",
     .resizes = {{4, 3}},
     .screen = {"abcd", "e", "fg"},
     .cursor = {2, 2}},
    {.name = "a line that wrapped exactly at the width",
     .size = {5, 3},
     .input = "abcdefghij",
     .resizes = {{10, 3}},
     .screen = {"abcdefghij"},
     .cursor = {0, 9}},
    {.name = "the cursor waiting to wrap keeps waiting",
     .size = {5, 3},
     .input = "abcdefghij",
     .resizes = {{10, 3}},
     .after = "X",
     .screen = {"abcdefghij", "X"},
     .cursor = {1, 1},
     .round_trip = false},
    {.name = "a wide character at the break moves whole",
     .size = {6, 3},
     .input = "ab\u4e00\u4e01\u4e02x",
     .resizes = {{5, 3}},
     .screen = {"ab\u4e00", "\u4e01\u4e02x"},
     .cursor = {1, 5 - 1}},
    {.name = "wide characters on a screen narrower than two columns",
     .size = {4, 4},
     .input = "\u4e00\u4e01\u4e02",
     .resizes = {{3, 4}},
     .screen = {"\u4e00", "\u4e01", "\u4e02"},
     .cursor = {2, 2}},
    {.name = "the cursor mid-line stays on its character",
     .size = {10, 3},
     .input = "hello world foo\x1b[2;3H",
     .resizes = {{6, 3}},
     .screen = {"hello", "world", "foo"},
     .cursor = {2, 0}},
    {.name = "the cursor past the end of the text",
     .size = {10, 3},
     .input = "hello\x1b[1;9H",
     .resizes = {{4, 3}},
     .screen = {"hell", "o"},
     .cursor = {2, 0}},
    {.name = "lines in the history join and wrap again",
     .size = {4, 2},
     .input = "l1\r\nabcdefgh\r\nl3\r\nl4",
     .resizes = {{8, 2}},
     .history = {"l1", "abcdefgh"},
     .screen = {"l3", "l4"},
     .cursor = {1, 2}},
    {.name = "a line wrapped across the top of the screen",
     .size = {4, 2},
     .input = "abcdefghij",
     .resizes = {{10, 2}},
     .screen = {"abcdefghij"},
     .cursor = {0, 9}},
    {.name = "the display offset stays on its text",
     .size = {4, 2},
     .input = "l1\r\nabcdefgh\r\nl3\r\nl4",
     .scroll = 2,
     .resizes = {{8, 2}},
     .history = {"l1", "abcdefgh"},
     .screen = {"l3", "l4"},
     .cursor = {1, 2},
     .offset = 1},
    {.name = "the alternate screen is cut, the primary reflowed beneath it",
     .size = {6, 3},
     .input = "abcdefgh\x1b[?1049h\x1b[HALTxyz",
     .resizes = {{3, 3}},
     .screen = {"ALT"},
     .cursor = {0, 2},
     .round_trip = false},
    {.name = "the primary screen after the alternate one",
     .size = {6, 3},
     .input = "abcdefgh\x1b[?1049h\x1b[HALTxyz",
     .resizes = {{3, 3}},
     .after = "\x1b[?1049l",
     .screen = {"abc", "def", "gh"},
     .cursor = {2, 2},
     .round_trip = false},
    {.name = "the history keeps its bound",
     .size = {10, 2},
     .input = "aaaaaaaaaa\r\nbbbbbbbbbb\r\ncccccccccc\r\nd",
     .resizes = {{5, 2}},
     .history = {"bbbbb", "bbbbb", "ccccc"},
     .screen = {"ccccc", "d"},
     .cursor = {1, 1},
     .round_trip = false,
     .history_lines = 3},
};

class Reflow : public ::testing::TestWithParam<ReflowCase> {};

TEST_P(Reflow, RewrapsLinesAndComesBackExactly) {
  const ReflowCase& c = GetParam();
  auto emulator = make_emulator(c.size.columns, c.size.lines, nullptr, c.history_lines);
  feed(*emulator, c.input);
  emulator->scroll_display(c.scroll);
  // Taken after the input and the scroll but before any resize: this is the state the round trip
  // has to bring back.
  const auto before = fuzzing::snapshot(*emulator);
  for (const Size s : c.resizes) emulator->resize(s.columns, s.lines);
  feed(*emulator, c.after);

  std::vector<std::string> history, screen;
  // Every history line is compared, so a stray or missing one fails the case.
  for (int line = -emulator->history_size(); line < 0; ++line) history.push_back(line_text(*emulator, line));
  // Empty rows at the bottom are dropped next, so a case lists rows only down to the last text; an
  // empty row between others would still have to be listed.
  for (int line = 0; line < emulator->screen_lines(); ++line) screen.push_back(line_text(*emulator, line));
  while (!screen.empty() && screen.back().empty()) screen.pop_back();
  EXPECT_EQ(history, c.history);
  EXPECT_EQ(screen, c.screen);
  EXPECT_EQ(emulator->cursor().line, c.cursor.line);
  EXPECT_EQ(emulator->cursor().column, c.cursor.column);
  EXPECT_EQ(emulator->display_offset(), c.offset);

  if (!c.round_trip) return;
  // One resize straight back to the first size, however many steps led away from it.
  emulator->resize(c.size.columns, c.size.lines);
  const auto after = fuzzing::snapshot(*emulator);
  // An empty result means that no difference was found; otherwise the text lands in the failure
  // message.
  EXPECT_EQ(fuzzing::first_difference({before}, {after}), "");
}

// Test names may hold only letters, digits and underscores, and must be unique. Spaces become
// underscores and other characters are dropped: "wrapped prose, wider" gives
// "wrapped_prose_wider". Two cases that differ only in punctuation would clash.
INSTANTIATE_TEST_SUITE_P(Cases, Reflow, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.name; *p != 0; ++p)
    if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9')) name += *p;
    else if (*p == ' ') name += '_';
  return name;
});

// Many narrowings and widenings in a row, with text written between: the
// lines written at one width come back whole at it. (One column has no
// room for a wide character: it becomes a blank there for good.)
TEST(ReflowRoundTrips, ManyWidthsBackToTheFirst) {
  // The default history is large enough that no narrowing drops a line. At two columns the text
  // takes 27 rows, so 21 of them wait in the history.
  auto emulator = make_emulator(20, 6);
  feed(*emulator, "first line of text that wraps\r\n\x1b[31mred \u4e00\u4e01 wide\x1b[m\r\nshort\r\nlast");
  const auto before = fuzzing::snapshot(*emulator);
  // The last width must be the first one again for the snapshots to match. At 7 columns "red " and
  // one wide character take six cells and the second does not fit in the seventh; that gap must
  // not turn into a blank when the rows join. Two is the narrowest width that still holds a wide
  // character.
  for (const int columns : {7, 3, 13, 2, 40, 5, 20}) {
    SCOPED_TRACE(columns);
    emulator->resize(columns, 6);
  }
  EXPECT_EQ(fuzzing::first_difference({before}, {fuzzing::snapshot(*emulator)}), "");
}

}  // namespace
}  // namespace velmo::emulator::testing
