// Output meant to break the emulator, through the parser into a real
// emulator: C1 controls in UTF-8 and broken UTF-8 (which moved libvterm's
// cursor left of the screen and corrupted its tab stops), endless combining
// marks, the pen the emulator hands libvterm after shortcut SGRs, and the
// alignment pattern the emulator draws itself.

#include "emulator/emulator.hpp"
#include "emulator/parser.hpp"
#include "parser/screen_probe.hpp"
#include "support/escaped.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <memory>
#include <string>
#include <vector>

namespace velmo::emulator {
namespace {

using test::as_bytes;
using test::escaped;
using test::line_text;

void advance(Parser& parser, Emulator& emulator, const std::string& bytes) { parser.advance(emulator, as_bytes(bytes)); }

struct TextCase {
  const char* name;
  std::string input;
  std::vector<std::string> lines;  // from line 0
  grid::Point cursor;
};

const std::string kFffd = "\xef\xbf\xbd";

TEST(HostileText, ReachesTheScreenAsWellFormedCharactersAtEveryCut) {
  const TextCase cases[] = {
      {.name = "C1 control left out", .input = "a\xc2\x85" "b", .lines = {"ab"}, .cursor = {0, 2}},
      {.name = "C1 CSI left out", .input = "a\xc2\x9b" "2Jb", .lines = {"a2Jb"}, .cursor = {0, 4}},
      {.name = "lead byte broken by LF", .input = "\xc2\n\x95", .lines = {kFffd, " " + kFffd}, .cursor = {1, 2}},
      {.name = "lead byte broken by a CSI",
       .input = "\xc2\x1b[C\x95",
       .lines = {kFffd + " " + kFffd},
       .cursor = {0, 3}},
      {.name = "lead byte broken by CR", .input = "a\xc2\r\x95", .lines = {kFffd + kFffd}, .cursor = {0, 1}},
      {.name = "FE inside a character", .input = "\xc2\xfe\x95", .lines = {kFffd + kFffd + kFffd}, .cursor = {0, 3}},
      {.name = "three-byte start broken by SGR",
       .input = "\xe2\x82\x1b[m\xac",
       .lines = {kFffd + kFffd},
       .cursor = {0, 2}},
      {.name = "overlong forms", .input = "\xc0\xaf\xe0\x80\xaf", .lines = {kFffd + kFffd + kFffd + kFffd + kFffd},
       .cursor = {0, 5}},
      {.name = "surrogate", .input = "\xed\xa0\x80", .lines = {kFffd + kFffd + kFffd}, .cursor = {0, 3}},
      {.name = "past U+10FFFF and five-byte forms",
       .input = "\xf4\x90\x80\x80|\xf8\x88\x80\x80\x80",
       .lines = {kFffd + kFffd + kFffd + kFffd + "|" + kFffd + kFffd + kFffd + kFffd + kFffd},
       .cursor = {0, 10}},
      {.name = "well-formed text untouched",
       .input = "\xc3\xa9\xe4\xb8\x80\xf0\x9f\x98\x80\xc2\xa0!",
       .lines = {"\xc3\xa9\xe4\xb8\x80\xf0\x9f\x98\x80\xc2\xa0!"},
       .cursor = {0, 7}},
      {.name = "marks stay with their base", .input = "e\xcc\x81x", .lines = {"ex"}, .cursor = {0, 2}},
  };
  for (const TextCase& c : cases) {
    for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
      SCOPED_TRACE(std::string(c.name) + ": " + escaped(c.input) + " cut at " + std::to_string(cut));
      auto emulator = test::make_emulator(20, 4);
      Parser parser;
      advance(parser, *emulator, c.input.substr(0, cut));
      advance(parser, *emulator, c.input.substr(cut));
      for (std::size_t line = 0; line < c.lines.size(); ++line)
        EXPECT_EQ(escaped(line_text(*emulator, static_cast<int>(line))), escaped(c.lines[line])) << "line " << line;
      EXPECT_EQ(emulator->cursor(), c.cursor);
    }
  }
}

TEST(HostileText, C1ControlsNeverMoveTheCursorOffTheScreen) {
  // Each U+0095 moved libvterm 0.1.4's cursor one column left, past column
  // 0; HTS or TBC there wrote before its tab-stop array.
  for (const std::string tab_op : {"\x1bH", "\x1b[0g"}) {
    SCOPED_TRACE(escaped(tab_op));
    auto emulator = test::make_emulator(80, 24);
    Parser parser;
    for (int n = 1; n <= 600; ++n) {
      std::string line = "\r";
      for (int i = 0; i < n; ++i) line += "\xc2\x95";
      advance(parser, *emulator, line + tab_op);
      ASSERT_GE(emulator->cursor().column, 0) << "n = " << n;
      ASSERT_LT(emulator->cursor().column, 80) << "n = " << n;
    }
    // The tab stops are as they were: the first after column 0 is at 8.
    advance(parser, *emulator, "\r\tX");
    EXPECT_EQ(emulator->cursor(), (grid::Point{0, 9}));
    EXPECT_EQ(line_text(*emulator, 0), "        X");
  }
}

TEST(HostileText, EndlessCombiningMarksChangeNothingOnTheScreen) {
  auto emulator = test::make_emulator(20, 4);
  Parser parser;
  advance(parser, *emulator, "e");
  std::string marks;
  while (marks.size() < 8192) marks += "\xcc\x81";
  for (int i = 0; i < 200; ++i) advance(parser, *emulator, marks);
  // Marks between sequences that leave the cursor where it is still join.
  for (int i = 0; i < 200; ++i) advance(parser, *emulator, "\xcc\x81\x1b[m\xcc\x81\x1b[1m");
  advance(parser, *emulator, "\x1b[mx");
  EXPECT_EQ(line_text(*emulator, 0), "ex");
  EXPECT_EQ(emulator->cursor(), (grid::Point{0, 2}));
}

class RecordedReplies final : public EventListener {
 public:
  explicit RecordedReplies(std::shared_ptr<std::vector<std::string>> out) : out_(std::move(out)) {}
  void send_event(Event event) override {
    if (event.kind == EventKind::pty_write) out_->push_back(event.text);
  }

 private:
  std::shared_ptr<std::vector<std::string>> out_;
};

struct Outcome {
  std::vector<std::vector<grid::Cell>> lines;
  grid::Point cursor;
  std::vector<std::string> replies;
};

Outcome run(const std::string& input, bool fast) {
  auto replies = std::make_shared<std::vector<std::string>>();
  Emulator emulator(Config{.fast_paths = fast}, 30, 3, std::make_unique<RecordedReplies>(replies));
  Parser parser;
  advance(parser, emulator, input);
  Outcome out{.cursor = emulator.cursor(), .replies = *replies};
  for (int line = 0; line < emulator.screen_lines(); ++line) {
    const auto cells = emulator.line(line);
    out.lines.emplace_back(cells.begin(), cells.end());
  }
  return out;
}

TEST(HostileText, PenHandedToLibvtermAfterShortcutSgrsIsTheSameAsItsOwn) {
  // The shortcut applies plain SGRs itself and later gives libvterm its pen
  // in one go; with every attribute and two direct colours that is more
  // than the 16 parameters libvterm 0.1.4 has room for. Without the
  // shortcut libvterm reads every SGR itself: both must end the same.
  const std::string cases[] = {
      "\x1b[1;5mz\x1b[4:3;7m\x1b[38:2::;;3m\x1b[48;2;1;2;3mm",
      "\x1b[1m\x1b[3;4;5;7;9;11m\x1b[38;2;1;2;3;48;2;4;5;6mx\x1b" "7\x1b[0my\x1b" "8z",
      "\x1b[1m\x1b[3;21;5;7;9;19m\x1b[38;2;200;100;50;48;2;40;50;60mx\x1bP$qm\x1b\\y",
      "\x1b[1m\x1b[4:3m\x1b[38;5;200;48;5;100mx\x1b[4:3m\x1b[sy\x1b[uz",
  };
  for (const std::string& input : cases) {
    SCOPED_TRACE(escaped(input));
    const Outcome fast = run(input, true);
    const Outcome slow = run(input, false);
    EXPECT_EQ(fast.cursor, slow.cursor);
    EXPECT_EQ(fast.replies, slow.replies);
    ASSERT_EQ(fast.lines.size(), slow.lines.size());
    for (std::size_t line = 0; line < fast.lines.size(); ++line) EXPECT_TRUE(fast.lines[line] == slow.lines[line]) << "line " << line;
  }
}

TEST(HostileText, AlignmentPatternIsLibvtermsOwn) {
  // The parser draws DECALN itself; Emulator::feed leaves it to libvterm,
  // one callback per cell. Both must give the same screen.
  const std::string cases[] = {
      "abc\x1b#8",
      "\x1b[1;41mx\x1b[2;5H\x1b#8y",
      "\x1b[2H\x1b#6\x1b[3H\xe4\xb8\x80\xe4\xb8\x80\xe4\xb8\x80\xe4\xb8\x80\xe4\xb8\x80\xe4\xb8\x80\x1b[2H"
      "\xe4\xb8\x80\xe4\xb8\x80\xe4\xb8\x80\xe4\xb8\x80\xe4\xb8\x80\xe4\xb8\x80\xe4\xb8\x80\xe4\xb8\x80\x1b#8",
      "\x1b[?1049h\x1b[44m\x1b#8\x1b[5;5Hq",
  };
  for (const std::string& input : cases) {
    SCOPED_TRACE(escaped(input));
    auto direct = test::make_emulator(16, 4);
    direct->feed(as_bytes(input));
    for (std::size_t cut = 0; cut <= input.size(); ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      auto parsed = test::make_emulator(16, 4);
      Parser parser;
      advance(parser, *parsed, input.substr(0, cut));
      advance(parser, *parsed, input.substr(cut));
      EXPECT_EQ(parsed->cursor(), direct->cursor());
      for (int line = 0; line < 4; ++line) {
        const auto a = parsed->line(line), b = direct->line(line);
        EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << "line " << line << ": |"
                                                                         << line_text(*parsed, line) << "| vs |"
                                                                         << line_text(*direct, line) << "|";
      }
    }
  }
}

TEST(HostileText, AlignmentPatternsHeldInASynchronizedUpdateComeInOrder) {
  auto emulator = test::make_emulator(6, 2);
  Parser parser;
  advance(parser, *emulator, "\x1b[?2026h\x1b#8\x1b#8\x1b[1;2Hab\x1b#8\x1b[2;1Hcd\x1b[1;1H");
  EXPECT_EQ(line_text(*emulator, 0), "");  // nothing shown yet
  advance(parser, *emulator, "\x1b[?2026l");
  EXPECT_EQ(line_text(*emulator, 0), "EEEEEE");
  EXPECT_EQ(line_text(*emulator, 1), "cdEEEE");
  EXPECT_EQ(emulator->cursor(), (grid::Point{0, 0}));
}

TEST(HostileText, ParserAndLibvtermFrameAlikeAcrossEverything) {
  // Whenever the parser sees other sequences than libvterm does, text that
  // the parser takes for a string reaches libvterm unchecked: C1 controls
  // after it must still never move the cursor off the screen.
  const std::string c1_then_tab_stop = "\r\xc2\x95\xc2\x95\xc2\x95\x1bH";
  struct Case {
    const char* name;
    std::string before;
    bool resize;
    std::string line0;
  };
  const Case cases[] = {
      // libvterm opens a string on ']' whatever intermediates came first.
      {.name = "OSC after an intermediate", .before = "ab\x1b!]2;a hostile title", .resize = false, .line0 = "ab"},
      // An invalid CSI takes the byte that ends it (here C2); the rest is
      // text.
      {.name = "CSI after an intermediate", .before = "ab\x1b#[1;2;3", .resize = false, .line0 = kFffd + "b"},
      // A resize writes sequences of its own into libvterm, which drops
      // the string it was in.
      {.name = "resize inside an OSC", .before = "ab\x1b]2;a hostile title", .resize = true, .line0 = "ab"},
      {.name = "resize inside a CSI", .before = "ab\x1b[1;2;3;4", .resize = true, .line0 = kFffd + "b"},
      {.name = "resize inside a DCS", .before = "ab\x1bP$qm", .resize = true, .line0 = "ab"},
      // An ESC inside a DCS reaches libvterm, which the resize takes out of it.
      {.name = "resize after an ESC inside a DCS", .before = "ab\x1bP$qm\x1b", .resize = true, .line0 = "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto emulator = test::make_emulator(20, 4);
    Parser parser;
    advance(parser, *emulator, c.before);
    if (c.resize) emulator->resize(30, 4);
    for (int i = 0; i < 3; ++i) {
      advance(parser, *emulator, c1_then_tab_stop);
      EXPECT_GE(emulator->cursor().column, 0) << "round " << i;
    }
    advance(parser, *emulator, "\x07\r\nX");
    EXPECT_EQ(emulator->cursor(), (grid::Point{1, 1}));
    EXPECT_EQ(escaped(line_text(*emulator, 0)), escaped(c.line0));
    for (int line = 0; line < 2; ++line)
      for (const grid::Cell& cell : emulator->line(line)) EXPECT_FALSE(cell.ch() >= 0x80 && cell.ch() < 0xa0);
  }
}

// Runs `work` on a thread with the stack a JVM gives its threads.
void on_small_stack(void (*work)()) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 1 << 20);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, [](void* w) -> void* { reinterpret_cast<void (*)()>(w)(); return nullptr; },
                           reinterpret_cast<void*>(work)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(HostileText, HeldUpdatesOfTextOrStringsNearTheBoundFitAJvmStack) {
  // libvterm 0.1.4 puts the text of each write on the stack, four bytes a
  // character, and so a string it is given whole: a held update of 2 MiB
  // must not reach it as one write.
  static int width_seen = 0;
  on_small_stack([] {
    auto emulator = test::make_emulator(40, 10);
    Parser parser;
    advance(parser, *emulator, "\x1b[?2026h\x1b]2;");
    std::string title(8192, 't');
    for (std::size_t held = 0; held + 2 * title.size() < Parser::kSyncBufferLimit / 2; held += title.size())
      advance(parser, *emulator, title);
    advance(parser, *emulator, "\x07");
    std::string text;
    while (text.size() < 8190) text += "\xc3\xa9";
    while (parser.held_bytes() + 2 * text.size() < Parser::kSyncBufferLimit) advance(parser, *emulator, text);
    advance(parser, *emulator, "\x1b[?2026lok");
    width_seen = emulator->cursor().column;
  });
  // 40 columns of text ran through the screen; "ok" follows the last of it.
  EXPECT_GT(width_seen, 1);
}

}  // namespace
}  // namespace velmo::emulator
