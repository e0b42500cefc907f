// Events the emulator reports while it works on input.

#include "screen_text.hpp"

#include <gtest/gtest.h>

namespace velmo::emulator::testing {
namespace {

// One row of the table below: the bytes of `input` go to a fresh emulator in a single feed, and
// `events` is the complete list it must send, in order. An empty list means the input must cause
// no event at all.
struct EventCase {
  const char* name;
  const char* input;
  std::vector<Event> events;
};

// Prints the kind as its number and the text through escaped(), so the control bytes of a reply
// show up in a failure message instead of acting on the terminal that displays it. An empty list
// prints as an empty string.
std::string describe(const std::vector<Event>& events) {
  std::string out;
  for (const Event& e : events) out += "[" + std::to_string(static_cast<int>(e.kind)) + " " + escaped(e.text) + "] ";
  return out;
}

// Compares kind and text pairwise, so order counts. The size test comes first because the loop
// indexes both vectors by the length of `a`.
bool same(const std::vector<Event>& a, const std::vector<Event>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].kind != b[i].kind || a[i].text != b[i].text) return false;
  return true;
}

// In the cursor position row "ab\r\n" leads to the second row, CSI 3 C to its fourth column, and
// the "x" drawn there moves the cursor to the fifth, so the one-based reply is 2;5. Colour
// requests carry the palette index as decimal text, with 256 for the foreground and 257 for the
// background.
TEST(Events, InputYieldsExactlyTheseEvents) {
  // Some literals are split, as in "a\x07" "b", because a hex escape in C++ takes every hex digit
  // that follows it: unsplit, the "b" would become part of the escape.
  const EventCase cases[] = {
      {.name = "primary device attributes", .input = "\x1b[c", .events = {{EventKind::pty_write, "\x1b[?1;2c"}}},
      {.name = "device status", .input = "\x1b[5n", .events = {{EventKind::pty_write, "\x1b[0n"}}},
      {.name = "cursor position", .input = "ab\r\n\x1b[3Cx\x1b[6n", .events = {{EventKind::pty_write, "\x1b[2;5R"}}},
      {.name = "title by OSC 2", .input = "\x1b]2;build: ok\x07", .events = {{EventKind::title, "build: ok"}}},
      {.name = "title by OSC 0 ended by ST", .input = "\x1b]0;shell\x1b\\", .events = {{EventKind::title, "shell"}}},
      {.name = "UTF-8 title", .input = "\x1b]2;\xc3\xa9t\xc3\xa9\x07", .events = {{EventKind::title, "\xc3\xa9t\xc3\xa9"}}},
      {.name = "bell", .input = "a\x07" "b", .events = {{EventKind::bell, ""}}},
      {.name = "title stack", .input = "\x1b]2;one\x07\x1b[22t\x1b]2;two\x07\x1b[23t",
       .events = {{EventKind::title, "one"}, {EventKind::title, "two"}, {EventKind::title, "one"}}},
      {.name = "title stack without a title", .input = "\x1b[22t\x1b]2;two\x07\x1b[23t",
       .events = {{EventKind::title, "two"}, {EventKind::reset_title, ""}}},
      {.name = "clipboard store", .input = "\x1b]52;c;aGVsbG8gd29ybGQ=\x07",
       .events = {{EventKind::clipboard_store, "hello world"}}},
      {.name = "clipboard load is ignored", .input = "\x1b]52;c;?\x07", .events = {}},
      {.name = "palette colour query", .input = "\x1b]4;1;?;200;?\x07",
       .events = {{EventKind::color_request, "1"}, {EventKind::color_request, "200"}}},
      {.name = "palette colour set is no query", .input = "\x1b]4;1;rgb:ff/00/00\x07", .events = {}},
      {.name = "background colour query", .input = "\x1b]11;?\x07", .events = {{EventKind::color_request, "257"}}},
      {.name = "foreground colour query", .input = "\x1b]10;?\x07", .events = {{EventKind::color_request, "256"}}},
      {.name = "text area size in pixels", .input = "\x1b[14t", .events = {{EventKind::text_area_size_request, ""}}},
      {.name = "text area size in cells", .input = "\x1b[18t", .events = {{EventKind::pty_write, "\x1b[8;24;80t"}}},
      {.name = "cursor shape, blinking as before", .input = "\x1b[5 q",
       .events = {{EventKind::cursor_blinking_change, ""}}},
      {.name = "cursor shape and blinking", .input = "\x1b[6 q",
       .events = {{EventKind::cursor_blinking_change, ""}, {EventKind::cursor_blinking_change, ""}}},
      {.name = "cursor restore with no change", .input = "\x1b" "7\x1b" "8", .events = {}},
      {.name = "mouse mode on and off", .input = "\x1b[?1000h\x1b[?1000l",
       .events = {{EventKind::mouse_cursor_dirty, ""}, {EventKind::mouse_cursor_dirty, ""}}},
      {.name = "plain text and motion", .input = "hello\x1b[2;3H\x1b[K\x1b[1mx", .events = {}},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The vector is shared with the listener that the emulator owns, which lets the test read it
    // while the emulator is still alive. A new pair for each row keeps titles, modes and the title
    // stack from leaking into the next one.
    auto events = std::make_shared<std::vector<Event>>();
    auto emulator = make_emulator(80, 24, events);
    feed(*emulator, c.input);
    EXPECT_TRUE(same(*events, c.events)) << "input: " << escaped(c.input) << "\n  got: " << describe(*events)
                                         << "\n want: " << describe(c.events);
  }
}

// The queries stand between "ab" and "cd": if one of them drew something or moved the cursor, the
// text would not join up to "abcd" with the cursor in column 4.
TEST(Events, QueriesChangeNothingOnTheScreen) {
  auto events = std::make_shared<std::vector<Event>>();
  auto emulator = make_emulator(20, 4, events);
  feed(*emulator, "ab\x1b[c\x1b[6n\x1b[5n\x1b[18t" "cd");
  EXPECT_EQ(line_text(*emulator, 0), "abcd");
  EXPECT_EQ(emulator->cursor(), (grid::Point{.line = 0, .column = 4}));
  ASSERT_EQ(events->size(), 4u);
  for (const Event& e : *events) EXPECT_EQ(e.kind, EventKind::pty_write);
}

// CSI n b draws the last glyph n more times. In "\x1b[2ba\x1b[3bcdefgh" the first request has
// nothing to repeat and is dropped, the second adds three to the "a", and the rest follows:
// "aaaacdefgh".
TEST(Repeat, WithNothingToRepeatIsDroppedAndOtherwiseRepeats) {
  struct Case {
    const char* name;
    // Each string is a feed of its own, so an escape sequence, or a glyph and its repeat, can lie
    // on both sides of a call boundary.
    std::vector<std::string> feeds;
    std::string line0;
  };
  const Case cases[] = {
      {.name = "REP first", .feeds = {"\x1b[5b"}, .line0 = ""},
      {.name = "REP after a lone combining mark", .feeds = {"\xcc\x81\x1b[3bx"}, .line0 = "x"},
      {.name = "REP cut between feeds", .feeds = {"\x1b[", "4", "b", "yz"}, .line0 = "yz"},
      {.name = "REP after a glyph in the same feed", .feeds = {"\x1b[2ba\x1b[3bcdefgh"}, .line0 = "aaaacdefgh"},
      {.name = "REP after a glyph", .feeds = {"q", "\x1b[3b"}, .line0 = "qqqq"},
      // libvterm joins a zero-width space to the glyph before it, like a combining mark.
      {.name = "REP after a zero-width character", .feeds = {"ab\xe2\x80\x8b\x1b[3bc"}, .line0 = "abbbbc"},
      {.name = "REP after a long run", .feeds = {"abcdefghij\x1b[2b"}, .line0 = "abcdefghijjj"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto emulator = make_emulator(20, 3);
    for (const std::string& f : c.feeds) feed(*emulator, f);
    EXPECT_EQ(line_text(*emulator, 0), c.line0);
  }
}

// The listener is attached from construction on, so an event sent that early would land in the
// vector and put an extra entry in front of each exact list compared above.
TEST(Events, NoneWhileTheEmulatorIsCreated) {
  auto events = std::make_shared<std::vector<Event>>();
  auto emulator = make_emulator(80, 24, events);
  EXPECT_TRUE(events->empty());
}

}  // namespace
}  // namespace velmo::emulator::testing
