// Transcripts through the parser into a real emulator for the two libvterm
// faults mended in front of it, and for input cut between advances.

#include "emulator/emulator.hpp"
#include "emulator/parser.hpp"
#include "support/escaped.hpp"
#include "parser/screen_probe.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velmo::emulator {
namespace {

using grid::Color;
using test::as_bytes;
using test::escaped;
using test::line_text;

// One expected cell. Its character is always compared, so an entry that leaves ch alone demands a
// blank there, while an unset colour is not looked at.
struct CellCheck {
  int line = 0;
  // A wide character takes two columns: in "a", U+00E9, "z", U+4E2D, U+1F600 the last two start at
  // columns 3 and 5.
  int column = 0;
  char32_t ch = U' ';
  std::optional<Color> fg;
  std::optional<Color> bg;
  // Further flags on the cell do not fail the check, and 0 accepts whatever is there.
  std::uint32_t flags = 0;  // these must be set
};

// One input with what the screen must show once all of it has been parsed, however it was cut on
// the way.
struct Transcript {
  const char* name;
  std::string input;
  std::vector<CellCheck> cells;
  // Without a value the whole-line comparison is skipped and only the cells count, as for the
  // DECALN case, where the rest of the line is filled with "E".
  std::optional<std::string> line0;
};

// Shared by the three tests that cut the input differently, so a case added here is run whole, in
// two pieces and byte by byte.
const std::vector<Transcript>& transcripts() {
  // Built on the first call and kept for the rest of the run, so views into the inputs stay valid.
  // "\x1b" "7" is written as two literals because a hex escape takes every hex digit after it:
  // "\x1b7" would be one escape with the value 0x1b7.
  static const std::vector<Transcript> kTranscripts = {
      {.name = "colon direct colour with empty colour space",
       .input = "\x1b[38:2::255:128:0mX",
       .cells = {{.ch = U'X', .fg = Color::rgb(255, 128, 0)}},
       .line0 = "X"},
      {.name = "colon direct colour with a colour space id, background",
       .input = "\x1b[48:2:1:10:20:30mX",
       .cells = {{.ch = U'X', .bg = Color::rgb(10, 20, 30)}},
       .line0 = "X"},
      {.name = "other parameters of the sequence kept",
       .input = "\x1b[1;38:2::255:128:0;4;48:2::1:2:3;7mX",
       .cells = {{.ch = U'X',
                  .fg = Color::rgb(255, 128, 0),
                  .bg = Color::rgb(1, 2, 3),
                  .flags = grid::kBold | grid::kUnderline | grid::kInverse}},
       .line0 = "X"},
      {.name = "colon form without colour space still right",
       .input = "\x1b[38:2:9:8:7mX\x1b[m",
       .cells = {{.ch = U'X', .fg = Color::rgb(9, 8, 7)}},
       .line0 = "X"},
      {.name = "DECRC restores line drawing",
       .input = "\x1b(0\x1b" "7\x1b(B\x1b" "8q",
       .cells = {{.ch = U'\u2500'}},
       .line0 = "\u2500"},
      {.name = "DECRC restores ASCII over line drawing",
       .input = "\x1b(B\x1b" "7\x1b(0q\x1b" "8q",
       .cells = {{.ch = U'q'}},
       .line0 = "q"},
      {.name = "DECRC restores the cursor too",
       .input = "\x1b(0\x1b[3;5H\x1b" "7\x1b(B\x1b[1;1Hab\x1b" "8q",
       .cells = {{.line = 2, .column = 4, .ch = U'\u2500'}},
       .line0 = "ab"},
      {.name = "SO shift restored",
       .input = "\x1b)0\x0e\x1b" "7\x0f\x1b" "8x",
       .cells = {{.ch = U'\u2502'}},
       .line0 = "\u2502"},
      {.name = "CSI s and CSI u save and restore cursor and sets",
       .input = "\x1b(0\x1b[2;3H\x1b[s\x1b(B\x1b[1;1Hab\x1b[uq",
       .cells = {{.line = 1, .column = 2, .ch = U'\u2500'}},
       .line0 = "ab"},
      {.name = "leaving the alternate screen restores the sets",
       .input = "\x1b(0\x1b[?1049h\x1b(B\x1b[?1049lq",
       .cells = {{.ch = U'\u2500'}},
       .line0 = "\u2500"},
      {.name = "DECALN is not a restore",
       .input = "\x1b(0\x1b" "7\x1b(B\x1b#8\x1b[Hq",
       .cells = {{.ch = U'q'}, {.column = 1, .ch = U'E'}}},
      {.name = "a CSI with 1000 parameters does not break libvterm",
       .input = "\x1b[" + [] { std::string s; for (int i = 0; i < 1000; ++i) s += "1;"; return s; }() + "31mok",
       .cells = {{.ch = U'o', .flags = grid::kBold}},
       .line0 = "ok"},
      {.name = "status requests libvterm cannot answer are harmless",
       .input = "\x1bP$qq\x1b\\\x1bP$qxyz\x07\x1bP$qm\x1b\\ok",
       .cells = {{.ch = U'o'}},
       .line0 = "ok"},
      {.name = "REP repeats a character and never hangs",
       .input = "\x1b[b\x1b[5bab\x1b[3b\r\n\xcc\x81\x1b[4b",
       .cells = {{.column = 4, .ch = U'b'}, {.column = 5, .ch = U' '}},
       .line0 = "abbbb"},
      {.name = "UTF-8 after ASCII in every cut",
       .input = "a\xc3\xa9z\xe4\xb8\xad\xf0\x9f\x98\x80y",
       .cells = {{.column = 1, .ch = U'\u00e9'}, {.column = 3, .ch = U'\u4e2d'}, {.column = 5, .ch = U'\U0001F600'}},
       .line0 = "a\u00e9z\u4e2d\U0001F600y"},
      {.name = "broken UTF-8 stays broken, nothing after it lost",
       .input = "a\xe4\xb8z\xc3",
       .cells = {{.column = 0, .ch = U'a'}, {.column = 1, .ch = U'\ufffd'}},
       .line0 = std::nullopt},
      {.name = "UTF-8 wide and box characters",
       .input = "\xe4\xb8\xad\xe2\x94\x80\xc3\xa9",
       .cells = {{.ch = U'\u4e2d', .flags = grid::kWide}, {.column = 2, .ch = U'\u2500'}, {.column = 3, .ch = U'\u00e9'}},
       .line0 = "\u4e2d\u2500\u00e9"},
  };
  return kTranscripts;
}

// Puts the kind in front of the values, so two colours with equal numbers but different kinds can
// be told apart in a failure message.
std::string describe(const Color& c) {
  return std::to_string(static_cast<int>(c.kind)) + ":" + std::to_string(c.v0) + "," + std::to_string(c.v1) + "," +
         std::to_string(c.v2);
}

// Call this only after the last piece of input. A fatal failure in here leaves only this function;
// the calling test goes on unless it asks HasFailure().
void check(const Emulator& emulator, const Transcript& t) {
  if (t.line0) {
    // Both sides are escaped so that a mismatch prints readable bytes. Backslashes are doubled by
    // escaped(), so two different lines cannot become equal text.
    EXPECT_EQ(escaped(line_text(emulator, 0)), escaped(*t.line0));
  }
  for (const auto& c : t.cells) {
    SCOPED_TRACE("cell " + std::to_string(c.line) + "," + std::to_string(c.column));
    const auto line = emulator.line(c.line);
    // Guards the index below: a column past the end of the line ends the check instead of reading
    // outside it.
    ASSERT_LT(static_cast<std::size_t>(c.column), line.size());
    const grid::Cell& cell = line[static_cast<std::size_t>(c.column)];
    EXPECT_EQ(static_cast<std::uint32_t>(cell.ch()), static_cast<std::uint32_t>(c.ch));
    if (c.fg) {
      // EXPECT_TRUE would print only "false", so the colour found is added by hand.
      EXPECT_TRUE(cell.fg == *c.fg) << "fg " << describe(cell.fg);
    }
    if (c.bg) {
      EXPECT_TRUE(cell.bg == *c.bg) << "bg " << describe(cell.bg);
    }
    // Masks the cell's flags with the wanted ones before comparing: bold wanted and bold with
    // underline found gives bold, which passes.
    EXPECT_EQ(cell.flags() & c.flags, c.flags) << "flags " << cell.flags();
  }
}

// The plain case, with no cut. If a transcript fails here too, the fault is not in how the parser
// carries input over. Each transcript gets its own emulator and parser, since pen, character sets
// and saved cursor would otherwise leak into the next.
TEST(ParserTranscript, WholeInput) {
  for (const auto& t : transcripts()) {
    SCOPED_TRACE(t.name);
    auto emulator = test::make_emulator();
    Parser parser;
    parser.advance(*emulator, as_bytes(t.input));
    check(*emulator, t);
  }
}

TEST(ParserTranscript, CutAtEveryPoint) {
  for (const auto& t : transcripts()) {
    SCOPED_TRACE(t.name);
    // The input with 1000 parameters is 2007 bytes long, so it is cut at 0, 97, and so on to 1940:
    // 21 runs instead of 2008. As 97 is odd, the cuts after 0 fall by turns behind a "1" and
    // behind a ";".
    const std::size_t step = t.input.size() > 200 ? 97 : 1;
    // Both ends are included, so an empty first piece and an empty second piece are tried as well.
    for (std::size_t cut = 0; cut <= t.input.size(); cut += step) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      auto emulator = test::make_emulator();
      Parser parser;
      parser.advance(*emulator, as_bytes(std::string_view(t.input).substr(0, cut)));
      parser.advance(*emulator, as_bytes(std::string_view(t.input).substr(cut)));
      check(*emulator, t);
      // Stops at the first bad cut, as one fault would otherwise be reported again for many of the
      // cuts after it.
      if (HasFailure()) return;
    }
  }
}

TEST(ParserTranscript, ByteByByte) {
  for (const auto& t : transcripts()) {
    SCOPED_TRACE(t.name);
    auto emulator = test::make_emulator();
    Parser parser;
    // The view covers only the loop variable, which is gone after the call, so the parser must
    // keep its own copy of any unfinished sequence or character.
    for (char c : t.input) parser.advance(*emulator, as_bytes(std::string_view(&c, 1)));
    check(*emulator, t);
  }
}

TEST(ParserTranscript, UtfEightCharacterCutIsShownWholeOnceComplete) {
  auto emulator = test::make_emulator();
  Parser parser;
  const std::string ch = "\xf0\x9f\x98\x80";  // U+1F600, four bytes
  // The pieces are "a" with byte one, bytes two and three, then byte four with "b", so the
  // character stays open across two advances.
  parser.advance(*emulator, as_bytes("a" + ch.substr(0, 1)));
  parser.advance(*emulator, as_bytes(ch.substr(1, 2)));
  // Three of the four bytes have arrived, and neither a replacement character nor a part of the
  // character may show.
  EXPECT_EQ(line_text(*emulator, 0), "a");
  parser.advance(*emulator, as_bytes(ch.substr(3) + "b"));
  EXPECT_EQ(emulator->line(0)[1].ch(), U'\U0001F600');
  EXPECT_EQ(line_text(*emulator, 0), "a\U0001F600b");
}

}  // namespace
}  // namespace velmo::emulator
