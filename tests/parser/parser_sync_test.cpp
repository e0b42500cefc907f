// Synchronized updates through the parser into a real emulator: held output
// stays off the screen until the end marker or the bound, then lands whole.

#include "emulator/emulator.hpp"
#include "emulator/parser.hpp"
#include "support/escaped.hpp"
#include "parser/screen_probe.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmo::emulator {
namespace {

using test::as_bytes;
using test::escaped;
using test::line_text;
using test::make_emulator;

// Eight bytes, as is the end marker. Neither counts towards held_bytes(), which the exact counts
// below rely on.
constexpr std::string_view kBegin = "\x1b[?2026h";
constexpr std::string_view kEnd = "\x1b[?2026l";

void advance(Parser& parser, Emulator& emulator, std::string_view bytes) { parser.advance(emulator, as_bytes(bytes)); }

// A held update must survive any number of advances, with the old screen left standing until the
// end marker.
TEST(ParserSync, HeldOverManyAdvancesUntilTheEndThenAppliedWhole) {
  auto emulator = make_emulator();
  Parser parser;
  advance(parser, *emulator, "before ");
  advance(parser, *emulator, std::string(kBegin) + "\r\x1b[2K");
  // The carriage return and the line erase behind the marker are held already, so growth is
  // measured from here.
  std::size_t held = parser.held_bytes();
  for (int i = 0; i < 200; ++i) {
    advance(parser, *emulator, "frame " + std::to_string(i) + "\r");
    // Strict growth shows that each frame is kept as it came, even though the next one overwrites
    // it on the screen.
    EXPECT_GT(parser.held_bytes(), held);
    held = parser.held_bytes();
    // The erase was sent before the loop, so an early leak would clear this text. The blank after
    // "before" is missing because line_text leaves trailing blanks out.
    ASSERT_EQ(line_text(*emulator, 0), "before") << "advance " << i;
  }
  // The last frame, "frame 199", fills nine columns. "done" from the update and " after" behind
  // the marker write ten, so nothing of it is left.
  advance(parser, *emulator, "done" + std::string(kEnd) + " after");
  EXPECT_EQ(parser.held_bytes(), 0u);
  EXPECT_EQ(line_text(*emulator, 0), "done after");
}

TEST(ParserSync, TextBeforeTheStartInTheSameAdvanceIsShown) {
  auto emulator = make_emulator();
  Parser parser;
  advance(parser, *emulator, "shown" + std::string(kBegin) + "held");
  EXPECT_EQ(line_text(*emulator, 0), "shown");
  // Just the four bytes of "held".
  EXPECT_EQ(parser.held_bytes(), 4u);
}

// Tries all 231 ways to cut the 20-byte stream into three pieces, empty ones included, and checks
// screen and held count after each piece.
TEST(ParserSync, SplitStartAndEndAtEveryPoint) {
  const std::string stream = "a" + std::string(kBegin) + "bc" + std::string(kEnd) + "d";
  const std::size_t begin_end = 1 + kBegin.size();          // first held byte
  // 9 + 2 + 8 = 19: from this offset on the update is over and "bc" must be visible.
  const std::size_t end_done = begin_end + 2 + kEnd.size();  // after the end marker
  for (std::size_t first = 0; first <= stream.size(); ++first) {
    for (std::size_t second = first; second <= stream.size(); ++second) {
      SCOPED_TRACE(escaped(stream.substr(0, first)) + " | " + escaped(stream.substr(first, second - first)) +
                   " | " + escaped(stream.substr(second)));
      auto emulator = make_emulator();
      Parser parser;
      const std::size_t cuts[] = {first, second, stream.size()};
      std::size_t at = 0;
      for (std::size_t cut : cuts) {
        advance(parser, *emulator, std::string_view(stream).substr(at, cut - at));
        at = cut;
        // Held bytes never show: "bc" appears only with the end marker.
        const std::string text = line_text(*emulator, 0);
        if (cut < end_done) {
          ASSERT_TRUE(text.empty() || text == "a") << text;
          // A sequence cut at the very end waits in the parser for the rest.
          const std::string_view done(stream.data(), cut);
          const std::size_t esc = done.rfind('\x1b');
          // Neither letter occurs in the stream except as the last byte of a marker, so finding
          // one after the last ESC means that marker is complete.
          const bool unfinished = esc != std::string_view::npos && done.find_first_of("hl", esc) == std::string_view::npos;
          const std::size_t waiting = unfinished ? done.size() - esc : 0;
          if (cut >= begin_end) {
            // With a cut at 14 the input ends in "\x1b[?" of the end marker: the last ESC is at
            // 11, so 3 bytes wait, and 14 - 9 = 5 leaves 2 held, the "bc".
            ASSERT_EQ(parser.held_bytes() + waiting, cut - begin_end);
          }
        } else {
          // Only the first three characters are compared, as "d" is there at cut 20 but not at 19.
          ASSERT_EQ(text.substr(0, 3), "abc");
          ASSERT_EQ(parser.held_bytes(), 0u);
        }
      }
      ASSERT_EQ(line_text(*emulator, 0), "abcd");
    }
  }
}

// The end marker must not let the rest of the advance through unread: a start behind it opens a
// new update at once.
TEST(ParserSync, ASecondStartInTheSameRunHoldsAgain) {
  auto emulator = make_emulator();
  Parser parser;
  advance(parser, *emulator, std::string(kBegin) + "one" + std::string(kEnd) + std::string(kBegin) + "two");
  EXPECT_EQ(line_text(*emulator, 0), "one");
  EXPECT_EQ(parser.held_bytes(), 3u);
  advance(parser, *emulator, std::string(kEnd));
  EXPECT_EQ(line_text(*emulator, 0), "onetwo");
  EXPECT_EQ(parser.held_bytes(), 0u);
}

// Starts are not counted: after two of them a single end shows everything held since the first.
TEST(ParserSync, EndWithoutStartAndNestedStartChangeNothing) {
  auto emulator = make_emulator();
  Parser parser;
  advance(parser, *emulator, std::string(kEnd) + "x" + std::string(kBegin) + "y" + std::string(kBegin) + "z");
  EXPECT_EQ(line_text(*emulator, 0), "x");
  advance(parser, *emulator, std::string(kEnd));
  EXPECT_EQ(line_text(*emulator, 0), "xyz");
}

TEST(ParserSync, MarkerTextInsideAnOscTitleIsNotAStart) {
  auto emulator = make_emulator();
  Parser parser;
  // Were the title text taken for a start, "shown" would be held and the line would stay empty.
  advance(parser, *emulator, "\x1b]0;[?2026h\x07shown");
  EXPECT_EQ(parser.held_bytes(), 0u);
  EXPECT_EQ(line_text(*emulator, 0), "shown");
}

TEST(ParserSync, TheBoundAppliesWhatIsHeldAndTheNewRead) {
  auto emulator = make_emulator();
  Parser parser;
  advance(parser, *emulator, kBegin);
  // 8192-byte reads, as a session polls: plain lines, last one marked.
  std::string read;
  while (read.size() < 8192) read += "0123456789abcdef\r\n";
  // 456 lines make 8208 bytes, so this cuts the last one down to "01", and the next read continues
  // that line.
  read.resize(8192);
  std::size_t reads = 0;
  // Ends with the held bytes less than one read short of the bound, so the next full read must
  // reach it.
  while (parser.held_bytes() + read.size() < Parser::kSyncBufferLimit) {
    advance(parser, *emulator, read);
    ++reads;
    ASSERT_EQ(parser.held_bytes(), reads * read.size());
  }
  EXPECT_EQ(line_text(*emulator, 0), "");
  // The lines held would have scrolled the screen many times over, so an empty history shows that
  // none was applied.
  EXPECT_EQ(emulator->history_size(), 0);
  // Clears the screen first, so it also tells the order: had the new read been applied before it,
  // "new read" would be erased.
  const std::string last = "\x1b[2J\x1b[Hlast read";
  advance(parser, *emulator, last);  // small, still under the bound
  EXPECT_GT(parser.held_bytes(), 0u);
  // This read reaches the bound (NUL pads it; libvterm ignores NUL).
  std::string crossing = "\x1b[2;1Hnew read";
  crossing.resize(read.size(), '\0');
  // Checks the test's own setup: below the bound the read would simply be held and the checks
  // after it would mean nothing.
  ASSERT_GE(parser.held_bytes() + crossing.size(), Parser::kSyncBufferLimit);
  advance(parser, *emulator, crossing);
  EXPECT_EQ(parser.held_bytes(), 0u);
  // Held output landed, then the new read was parsed at once.
  EXPECT_GT(emulator->history_size(), 0);
  EXPECT_EQ(line_text(*emulator, 0), "last read");
  EXPECT_EQ(line_text(*emulator, 1), "new read");
  // Output after that is live again.
  advance(parser, *emulator, "\x1b[3;1Hlive");
  // No end marker was sent, so reaching the bound must itself have ended the update.
  EXPECT_EQ(line_text(*emulator, 2), "live");
}

// The bound must also hold within one advance, where start marker and oversized text arrive
// together and no later call could step in.
TEST(ParserSync, OneHugeAdvanceNeverHoldsTheBoundOrMore) {
  auto emulator = make_emulator();
  Parser parser;
  std::string bytes(kBegin);
  bytes += std::string(Parser::kSyncBufferLimit + 100, 'x');
  advance(parser, *emulator, bytes);
  EXPECT_LT(parser.held_bytes(), Parser::kSyncBufferLimit);
  // Some of the text must have been applied, not dropped, to keep under the bound.
  EXPECT_FALSE(line_text(*emulator, 0).empty());
}

}  // namespace
}  // namespace velmo::emulator
