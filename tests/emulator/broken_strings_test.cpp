// Strings (OSC) whose terminator is cut between feeds or broken by a
// control character, fed straight into libvterm (past the scanner, which
// mends them): libvterm 0.1.4 then hands the string's callback a length of
// -1 or its whole string buffer. Nothing may be read past the string, and
// the screen goes on as before.

#include "screen_text.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace velmo::emulator::testing {
namespace {

// One input as the pieces in which it is fed, with the exact events expected from it; an empty
// list means that the string must have no effect.
struct BrokenStringCase {
  const char* name;
  std::vector<std::string> feeds;
  std::vector<Event> events;
};

// Puts a bar before each piece so that the trace shows where the input was cut: "a" and "b" give
// "|a|b".
std::string joined(const std::vector<std::string>& feeds) {
  std::string out;
  for (const std::string& f : feeds) out += "|" + escaped(f);
  return out;
}

TEST(BrokenStrings, AreReadNoFurtherThanTheyReach) {
  using namespace std::string_literals;
  const Event clipboard{EventKind::clipboard_store, "hello"};
  const BrokenStringCase cases[] = {
      {.name = "clipboard, ST cut after ESC", .feeds = {"\x1b]52;c;aGVsbG8=\x1b", "\\"}, .events = {}},
      {.name = "colour query, ST cut after ESC", .feeds = {"\x1b]4;1;?\x1b", "\\"}, .events = {}},
      {.name = "unknown number, ST cut after ESC", .feeds = {"\x1b]99\x1b", "\\"}, .events = {}},
      {.name = "empty string, ST cut after ESC", .feeds = {"\x1b]\x1b", "\\"}, .events = {}},
      {.name = "title, ST cut after ESC", .feeds = {"\x1b]2;abc\x1b", "\\"}, .events = {}},
      {.name = "string cut before ESC", .feeds = {"\x1b]52;c;aGVsbG8=", "\x1b\\"}, .events = {}},
      {.name = "NUL between ESC and backslash", .feeds = {"\x1b]52;c;aGVsbG8=\x1b\0\\"s}, .events = {clipboard}},
      {.name = "DEL between ESC and backslash", .feeds = {"\x1b]52;c;aGVsbG8=\x1b\x7f\\"}, .events = {clipboard}},
      {.name = "BEL between ESC and backslash", .feeds = {"\x1b]52;c;aGVsbG8=\x1b\x07\\"},
       .events = {{EventKind::bell, ""}, clipboard}},
      {.name = "NUL between ESC and backslash, cut after ESC", .feeds = {"\x1b]52;c;aGVsbG8=\x1b", "\0\\"s},
       .events = {}},
      {.name = "control cut after ESC", .feeds = {"\x1b]4;1;?\x1b", "\x01\\"}, .events = {}},
      {.name = "long string, ST cut after ESC", .feeds = {"\x1b]52;c;" + std::string(3000, 'Q') + "\x1b", "\\"},
       .events = {}},
  };
  for (const BrokenStringCase& c : cases) {
    for (const bool fast : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (fast ? "" : ", no fast path") + ": " + joined(c.feeds));
      auto events = std::make_shared<std::vector<Event>>();
      auto emulator = make_emulator(80, 24, events, Config{}.scrolling_history, fast);
      for (const std::string& f : c.feeds) feed_raw(*emulator, f);
      feed_raw(*emulator, "\r\nafter the string");
      ASSERT_EQ(events->size(), c.events.size());
      for (std::size_t i = 0; i < events->size(); ++i) {
        EXPECT_EQ((*events)[i].kind, c.events[i].kind);
        EXPECT_EQ((*events)[i].text, c.events[i].text);
      }
      EXPECT_EQ(line_text(*emulator, 1), "after the string");
    }
  }
}

}  // namespace
}  // namespace velmo::emulator::testing
