// Runs of plain ASCII are drawn without libvterm's per-character callbacks
// when that is certain to give the same cells: the same bytes in the same
// chunks must give the same screens with that shortcut and without it.

#include "screen_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmo::emulator::testing {
namespace {

// A small xorshift generator whose whole sequence follows from the seed, so the seed in a failure
// message is enough to repeat the run.
class Random {
 public:
  // The low bit is set because a state of zero would stay zero for good; seed 0 starts from 1.
  explicit Random(std::uint64_t seed) : s_(seed | 1) {}
  std::uint64_t next() {
    s_ ^= s_ >> 12;
    s_ ^= s_ << 25;
    s_ ^= s_ >> 27;
    // The multiplication wraps modulo 2^64 and shapes only the returned number; it is not stored,
    // so the state advances by the shifts alone.
    return s_ * 0x2545F4914F6CDD1DULL;
  }
  // Gives 0 to n - 1; n must not be zero, as it is the divisor.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

 private:
  std::uint64_t s_;
};

// Pieces of terminal output, chosen to reach every state the fast path
// must respect: modes, charsets, margins, strings, broken UTF-8, wrapping.
const char* const kPieces[] = {
    "\r\n", "\r", "\n", "\b", "\t", "\x07", "\x0e", "\x0f", "\x18", "\x1a", "\x7f",
    "\x1b[H", "\x1b[5;7H", "\x1b[24;80H", "\x1b[3G", "\x1b[79G", "\x1b[K", "\x1b[1K", "\x1b[2J", "\x1b[3@",
    "\x1b[2P", "\x1b[L", "\x1b[M", "\x1b[2X", "\x1b[4h", "\x1b[4l", "\x1b[4;20h", "\x1b[4:1l", "\x1b[?7l",
    "\x1b[?7h", "\x1b[?69h", "\x1b[?69l", "\x1b[3;40s", "\x1b[s", "\x1b[2;10r", "\x1b[r", "\x1b[?6h",
    "\x1b[?6l", "\x1b[1;31m", "\x1b[0m", "\x1b[7;4m", "\x1b[38;5;100;48;2;1;2;3m", "\x1b[?1049h",
    "\x1b[?1049l", "\x1b[?47h", "\x1b[?47l", "\x1b" "7", "\x1b" "8", "\x1b(0", "\x1b(B", "\x1b)0", "\x1b)B",
    "\x1b(A", "\x1b*0", "\x1bn", "\x1bo", "\x1bN", "\x1bO", "\x1b#6", "\x1b#5", "\x1b#3", "\x1b#8", "\x1b" "c",
    "\x1bM", "\x1b" "D", "\x1b" "E", "\x1b]2;title text\x07", "\x1b]0;abc\x1b\\", "\x1bP1$qm\x1b\\",
    "\x1bPabc\x07more", "\x1b]2;never ended", "\x1b[12", "\x1b[?", "\x1b", "\x1b(", "\x1b[1\r5C",
    "\xc3\xa9", "\xe4\xb8\xad", "\xe6\x96\x87", "\xf0\x9f\x98\x80", "e\xcc\x81", "\xcc\x88", "\xe4", "\xb8",
    "\xe4\xb8", "\xff", "\x9b" "2C", "\x1b[6n", "\x1b[c",
    // SGRs after another CSI, in the forms applied without libvterm and in
    // others, with erases and pen saves around them.
    "\x1b[H\x1b[1;31m", "\x1b[2;3H\x1b[0;38;5;100;48;2;1;2;3m", "\x1b[K\x1b[;4;21;24;5;25;9;29;12;10;22;3;23;27;7m",
    "\x1b[1m\x1b[m", "\x1b[3G\x1b[90;107;39;49;37;40m", "\x1b[5;9H\x1b[44m\x1b[2K", "\x1b[C\x1b[45;4m\x1b[J",
    "\x1b[A\x1b[38;5;300m", "\x1b[B\x1b[38;2;1;2m", "\x1b[D\x1b[8;28m", "\x1b[H\x1b[4:3m", "\x1b[H\x1b[48:5:20m",
    "\x1b[H\x1b[2;6;53m", "\x1b[H\x1b[?1m", "\x1b[H\x1b[1 m", "\x1b[H\x1b[0;99999999m", "\x1b[H\x1b[7m\x1b" "7",
    "\x1b[H\x1b[42m\x1b[?1049h", "\x1b[H\x1b[43m\x1b[?1048h", "\x1b[H\x1b[46m\x1b[!p", "\x1b[H\x1b[41m\x1b" "c",
    "\x1b[H\x1b[32m\x1b[s", "\x1b[H\x1b[33m\x1b[u", "\x1b[2;2H\x1b[34;1m\x1b[3@", "\x1b[H\x1b[35m\x1b[2L",
};

// Joins text runs and control pieces, about half of each, with nothing between them. An unfinished
// piece such as ESC [12 therefore swallows the start of whatever comes next, which brings the
// parsers into states no single piece reaches.
std::string random_output(Random& rng, std::size_t pieces) {
  static const std::string letters = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 .,;:!?#$%&*()[]{}<>~";
  std::string out;
  for (std::size_t p = 0; p < pieces; ++p) {
    if (rng.below(2) == 0) {
      // One run in four may have up to 199 characters, enough to wrap at 80 columns; the rest stay
      // below 30, and a run may be empty.
      const std::size_t n = rng.below(rng.below(4) == 0 ? 200 : 30);
      for (std::size_t i = 0; i < n; ++i) out.push_back(letters[rng.below(letters.size())]);
    } else {
      out += kPieces[rng.below(std::size(kPieces))];
    }
  }
  return out;
}

// Shows selected fields for the failure message only. The comparison itself uses the cells' own
// ==, so it does not depend on what is printed here.
std::string describe(const grid::Cell& c) {
  return "U+" + std::to_string(static_cast<unsigned>(c.ch())) + " flags " + std::to_string(c.flags()) + " fg " +
         std::to_string(static_cast<int>(c.fg.kind)) + ":" + std::to_string(c.fg.v0) + " bg " +
         std::to_string(static_cast<int>(c.bg.kind)) + ":" + std::to_string(c.bg.v0);
}

// Compares history, cursor and then each cell. The ASSERT macros leave only this function, so a
// caller that must stop has to ask for the failure itself.
void expect_same_screens(const Emulator& fast, const Emulator& slow, const std::string& input) {
  // The sizes must agree first, because the loop below takes its range from the fast emulator and
  // reads the same line numbers from both.
  ASSERT_EQ(fast.history_size(), slow.history_size()) << escaped(input);
  ASSERT_EQ(fast.cursor(), slow.cursor()) << escaped(input);
  // History lines have negative numbers: with 50 of them the loop starts at -50, the oldest, and 0
  // is the top line of the screen.
  for (int line = -fast.history_size(); line < fast.screen_lines(); ++line) {
    const auto a = fast.line(line), b = slow.line(line);
    std::size_t column = 0;
    while (column < a.size() && column < b.size() && a[column] == b[column]) ++column;
    // When the loop stops early, column is the first difference; it may also be the end of the
    // shorter line, hence the bounds checks before describe.
    ASSERT_TRUE(a.size() == b.size() && column == a.size())
        << "line " << line << " column " << column << ": |" << line_text(fast, line) << "| vs |"
        << line_text(slow, line) << "|\n"
        << (column < a.size() ? describe(a[column]) : "none") << " vs "
        << (column < b.size() ? describe(b[column]) : "none") << "\n"
        << escaped(input);
  }
}

TEST(FastPath, ChunksGiveTheSameScreenAsSingleBytes) {
  struct Size {
    int columns;
    int lines;
  };
  const Size sizes[] = {{.columns = 80, .lines = 24}, {.columns = 13, .lines = 5}, {.columns = 240, .lines = 67}};
  for (const Size& size : sizes) {
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
      SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.lines) + " seed " + std::to_string(seed));
      // The same generator picks the pieces and later the chunk sizes, so one seed fixes both the
      // bytes and where they are cut.
      Random rng(seed);
      const std::string input = random_output(rng, 400);
      // A history of 50 lines is small enough for old lines to drop out and keeps the full
      // comparison short.
      auto fast = make_emulator(size.columns, size.lines, nullptr, 50);
      auto slow = make_emulator(size.columns, size.lines, nullptr, 50, false);
      for (std::size_t at = 0; at < input.size();) {
        // The added 1 keeps a chunk from being empty, which would stall the loop, and min stops it
        // at the end of the input. Both emulators get identical chunks, and cuts may fall inside
        // an escape sequence or a character.
        const std::size_t n = std::min(input.size() - at, 1 + rng.below(rng.below(3) == 0 ? 8192 : 64));
        feed(*fast, std::string_view(input).substr(at, n));
        feed(*slow, std::string_view(input).substr(at, n));
        at += n;
      }
      expect_same_screens(*fast, *slow, input);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// Each input sets colours or attributes right after another CSI, then makes something depend on
// the pen: a save and restore, a screen switch, an erase, a reset or a query. In the first, ESC 7
// saves the coloured pen at the home position, plain is drawn with a reset pen, and ESC 8 returns
// home, so saved overwrites plain in the saved colours. A shortcut that kept the pen from libvterm
// would restore the wrong one.
TEST(FastPath, SgrShortcutKeepsLibvtermsSavedPenAndReplies) {
  const std::string inputs[] = {
      "\x1b[H\x1b[1;3;4;38;5;200;48;2;9;8;7m\x1b" "7\x1b[H\x1b[0mplain\x1b" "8saved",
      "\x1b[H\x1b[31;44m\x1b[?1049hx\x1b[H\x1b[0m\x1b[?1049ly",
      "\x1b[H\x1b[7;9;21m\x1bP$qm\x1b\\",
      "\x1b[H\x1b[95;102m\x1b[s\x1b[H\x1b[0m\x1b[u\x1b" "8z",
      "\x1b[H\x1b[38;2;255;0;1m\x1b[2J\x1b[5;5H\x1b[48;5;17m\x1b[K\x1b[3;3H\x1b[49mw\x1b[?1049h\x1b[?1049l",
      "\x1b[H\x1b[1m\x1b[14;23;25m\x1b" "7\x1b" "c\x1b" "8q",
  };
  for (const std::string& input : inputs) {
    SCOPED_TRACE(escaped(input));
    auto fast_events = std::make_shared<std::vector<Event>>();
    auto slow_events = std::make_shared<std::vector<Event>>();
    auto fast = make_emulator(80, 24, fast_events);
    auto slow = make_emulator(80, 24, slow_events, Config{}.scrolling_history, false);
    feed(*fast, input);
    feed(*slow, input);
    expect_same_screens(*fast, *slow, input);
    // Every split must end in the screen the slow emulator reached from the whole input. Events
    // are compared only for the unsplit feeds, as the split emulator is given no list to record
    // them.
    for (std::size_t at = 1; at < input.size(); ++at) {
      SCOPED_TRACE("split at " + std::to_string(at));
      auto split = make_emulator(80, 24);
      feed(*split, input.substr(0, at));
      feed(*split, input.substr(at));
      expect_same_screens(*split, *slow, input);
    }
    // A fatal check, since the loop indexes both lists by the length of the first.
    ASSERT_EQ(fast_events->size(), slow_events->size());
    for (std::size_t i = 0; i < fast_events->size(); ++i) {
      EXPECT_EQ((*fast_events)[i].kind, (*slow_events)[i].kind);
      EXPECT_EQ((*fast_events)[i].text, (*slow_events)[i].text) << escaped((*fast_events)[i].text);
    }
  }
}

TEST(FastPath, LongLinesWrapAndScrollAsLibvtermWould) {
  // The lengths are chosen around 80 columns. 79 a's leave one cell, so b fills the row and c
  // wraps; 20 z's from column 75 of the last line put 6 there and push 14 onto a new one, which
  // scrolls. Others mix in insert mode, line drawing, wide characters and a combining accent.
  const std::string pieces[] = {
      std::string(500, 'x') + "\r\n",
      "\x1b[?7l" + std::string(300, 'y') + "\r\n",
      "\x1b[1;31m" + std::string(79, 'a') + "bc\x1b[0m" + std::string(85, 'd'),
      "\x1b[24;75H" + std::string(20, 'z'),
      "\x1b[4h" + std::string(40, 'i') + "\x1b[4l" + std::string(40, 'j'),
      "\x1b(0" + std::string(40, 'q') + "\x1b(B" + std::string(40, 'q'),
      "\xe4\xb8\xad\xe6\x96\x87" + std::string(78, 'w') + "\xe4\xb8\xad",
      std::string(20, 'k') + "\xcc\x81" + std::string(20, 'l'),
  };
  for (const std::string& input : pieces) {
    SCOPED_TRACE(escaped(input));
    auto fast = make_emulator(80, 24);
    auto slow = make_emulator(80, 24, nullptr, Config{}.scrolling_history, false);
    // Repeating carries the cursor and modes over into the next pass and fills the history. The
    // third piece draws 166 cells, two rows and 6 more, so each pass starts 6 columns further
    // along and meets the right edge elsewhere.
    for (int repeat = 0; repeat < 30; ++repeat) {
      feed(*fast, input);
      feed(*slow, input);
    }
    expect_same_screens(*fast, *slow, input);
  }
}

}  // namespace
}  // namespace velmo::emulator::testing
