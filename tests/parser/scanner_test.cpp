// The scanner's output stream for whole and split input: the bytes of its
// segments in order (what reaches libvterm, unless the emulator applies a
// segment itself), with the synchronized-update markers where they are
// reported.

#include "emulator/sequence_scanner.hpp"
#include "support/escaped.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmo::emulator {
namespace {

using test::as_bytes;
using test::escaped;
using namespace std::string_literals;

// Records what the scanner hands on; markers are written as <B> and <E>,
// the alignment pattern as <ALN>.
class RecordingSink final : public SegmentSink {
 public:
  // Writes the segment into one flat string, in call order. An alignment segment leaves its marker
  // ahead of whatever bytes it carries; the rows expect <ALN> with nothing after it, so stray
  // bytes in such a segment would fail them.
  void segment(const Segment& segment) override {
    if (segment.kind == SegmentKind::screen_alignment) out += "<ALN>";
    // The length is passed explicitly because a segment may hold NUL bytes, which would end a C
    // string early.
    out.append(reinterpret_cast<const char*>(segment.bytes.data()), segment.bytes.size());
    segments.push_back(segment.kind);
  }
  // The markers share `out` with the bytes, so a comparison checks their place in the stream and
  // not just their number: "a<B>b<E>c" fails if the begin is reported after b. A row must
  // therefore not use the text <B>, <E> or <ALN> as plain input.
  void sync_begin() override { out += "<B>"; }
  void sync_end() override { out += "<E>"; }
  std::string out;
  // One entry per segment() call; the sync markers add none. Its size tells how many pieces the
  // output was handed over in, which `out` cannot show.
  std::vector<SegmentKind> segments;
};

// One scanner and one sink serve all the pieces, so a sequence cut between two of them is
// continued from the state the first left behind. Nothing is flushed at the end: bytes the scanner
// still holds back are missing from the result.
std::string scan_pieces(const std::vector<std::string>& pieces) {
  SequenceScanner scanner;
  RecordingSink sink;
  for (const auto& piece : pieces) scanner.scan(as_bytes(piece), sink);
  return sink.out;
}

struct Row {
  const char* name;
  // A std::string, so that input can contain NUL. A row that does needs the s suffix on its
  // literal, since conversion from a plain literal stops at the first NUL.
  std::string input;
  std::string expected;
};

// The table is built on the first call and then shared by the three tests that run it whole, in
// two pieces and byte by byte. A new row is thus checked under all three.
const std::vector<Row>& rows() {
  // Split a literal after a hex escape when a hex digit follows, as in "\x0e" "2"; otherwise the
  // digit joins the escape. Two rules behind the rows: a colon colour loses its extra slot, so
  // 48:2:0:1:2:3, with four values after the 2, becomes 48:2:1:2:3, while 38:2:1:2:3 has only
  // three and stays. A restore is followed by a charset sequence only if the set changed since the
  // save: G0 saved as 0 and then set to B gives \e8\e(0.
  static const std::vector<Row> kRows = {
      {.name = "plain text passes unchanged", .input = "hello\r\nworld\a\t\b", .expected = "hello\r\nworld\a\t\b"},
      {.name = "sync start and end", .input = "a\e[?2026hb\e[?2026lc", .expected = "a<B>b<E>c"},
      {.name = "sync with leading zeros", .input = "\e[?02026h", .expected = "<B>"},
      {.name = "sync with LF inside the sequence", .input = "\e[?20\n26h", .expected = "\n<B>"},
      {.name = "other modes in the list are not sync", .input = "\e[?2026;1h\e[?1;2026l", .expected = "\e[?2026;1h\e[?1;2026l"},
      {.name = "intermediate is not sync", .input = "\e[?2026$h", .expected = "\e[?2026$h"},
      {.name = "double leader is not sync", .input = "\e[??2026h\e[<?2026h", .expected = "\e[??2026h\e[<?2026h"},
      {.name = "no leader is not sync", .input = "\e[2026h", .expected = "\e[2026h"},
      {.name = "inside an OSC string", .input = "\e]0;\e[?2026h\a", .expected = "\e]0;\x18<B>\a"},
      {.name = "OSC text that spells the marker", .input = "\e]0;[?2026h\a", .expected = "\e]0;[?2026h\a"},
      {.name = "DCS payload spelling the marker", .input = "\eP1$q?2026h\e\\", .expected = "\e\x18"},
      {.name = "known status request re-issued whole", .input = "\eP$qm\e\\x", .expected = "\e\x18\eP$qm\e\\x"},
      {.name = "status request ended by BEL", .input = "\eP$q\"q\ax", .expected = "\e\x18\eP$q\"q\e\\x"},
      {.name = "unknown status request dropped", .input = "\eP$qq\e\\\eP$qmm\a", .expected = "\e\x18\e\x18"},
      {.name = "controls inside a DCS still run", .input = "\eP1\n\x0e" "2\e\\", .expected = "\e\x18\n\x0e"},
      {.name = "ESC inside a DCS starts a sequence", .input = "\ePab\e[?2026h", .expected = "\e\x18<B>"},
      {.name = "CAN cancels", .input = "\e[?20\x18" "26h", .expected = "\e[?20\x18" "26h"},
      {.name = "ESC restarts inside CSI", .input = "\e[1\e[?2026h", .expected = "<B>"},
      {.name = "invalid byte ends CSI", .input = "\e[1?2026h", .expected = "\e[1?2026h"},
      {.name = "SGR colon colour, empty slot",
       .input = "\e[38:2::255:128:0mX",
       .expected = "\e[38:2:255:128:0mX"},
      {.name = "SGR colon colour, numbered slot, other params kept",
       .input = "\e[1;48:2:0:1:2:3;4:3mX",
       .expected = "\e[1;48:2:1:2:3;4:3mX"},
      {.name = "SGR colon colour without slot unchanged", .input = "\e[38:2:1:2:3m", .expected = "\e[38:2:1:2:3m"},
      {.name = "SGR semicolon form unchanged", .input = "\e[38;2;1;2;3m", .expected = "\e[38;2;1;2;3m"},
      {.name = "SGR with control inside", .input = "\e[38:2::1\n:2:3m", .expected = "\n\e[38:2:1:2:3m"},
      {.name = "private CSI with colons unchanged", .input = "\e[>38:2::1:2:3m", .expected = "\e[>38:2::1:2:3m"},
      {.name = "DECSC/DECRC re-issue G0", .input = "\e(0\e7\e(B\e8q", .expected = "\e(0\e7\e(B\e8\e(0q"},
      {.name = "DECRC with nothing changed adds nothing", .input = "\e7\e8", .expected = "\e7\e8"},
      // DECALN is the emulator's own: CAN drops it in libvterm.
      {.name = "DECALN is not DECRC", .input = "\e(0\e7\e(B\e#8", .expected = "\e(0\e7\e(B<ALN>"},
      {.name = "DECALN with one intermediate, controls inside", .input = "a\e#8b\e##8\e\n#8", .expected = "a<ALN>b\e##8\n<ALN>"},
      // A reset right after a reset is dropped (CAN in place of its final).
      {.name = "RIS after RIS", .input = "\ec\ec\ec", .expected = "\ec"},
      {.name = "RIS after other output", .input = "\ec\n\ecx\ec\e\nc", .expected = "\ec\n\ecx\ec\e\nc"},
      {.name = "unknown set leaves G0", .input = "\e(0\e7\e(X\e8", .expected = "\e(0\e7\e(X\e8"},
      {.name = "G1 and SO", .input = "\e)0\x0e\e7\x0f\e)B\e8", .expected = "\e)0\x0e\e7\x0f\e)B\e8\e)0\x0e"},
      {.name = "LS2 restored", .input = "\e*A\en\e7\x0f\e8", .expected = "\e*A\en\e7\x0f\e8\en"},
      {.name = "CSI s and u save and restore",
       .input = "\e(0\e[s\e(B\e[u",
       .expected = "\e(0\e7\e(B\e8\e(0"},
      {.name = "CSI s with a control inside", .input = "\e[\ns", .expected = "\n\e7"},
      {.name = "CSI u with parameters untouched", .input = "\e[0u\e[>1u\e[1s", .expected = "\e[0u\e[>1u\e[1s"},
      {.name = "DECLRMM makes CSI s margins", .input = "\e[?69h\e[s\e[?69l\e[s", .expected = "\e[?69h\e[s\e[?69l\e7"},
      {.name = "alternate screen saves and restores",
       .input = "\e(0\e[?1049h\e(B\e[?1049l",
       .expected = "\e(0\e[?1049h\e(B\e[?1049l\e(0"},
      {.name = "RIS forgets the saved sets", .input = "\e(0\e7\ec\e8", .expected = "\e(0\e7\ec\e8"},
      // CAN ends the string for libvterm first.
      {.name = "ESC 8 ends an unfinished OSC and restores", .input = "\e(0\e7\e(B\e]0;\e8", .expected = "\e(0\e7\e(B\e]0;\x18\e8\e(0"},
      {.name = "C0 inside escape keeps it", .input = "\e(0\e7\e(B\e\n8", .expected = "\e(0\e7\e(B\e\n8\e(0"},
      {.name = "17 parameters reach libvterm as 16",
       .input = "\e[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18mX",
       .expected = "\e[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16mX"},
      {.name = "colons count as parameters",
       .input = "\e[?1:2:3:4:5:6:7:8:9:0:1:2:3:4:5:6:7:8$\n9;1h",
       .expected = "\e[?1:2:3:4:5:6:7:8:9:0:1:2:3:4:5:6$\n9;1h"},
      {.name = "16 empty parameters are kept",
       .input = "\e[;;;;;;;;;;;;;;;H",
       .expected = "\e[;;;;;;;;;;;;;;;H"},
      {.name = "REP with nothing to repeat is dropped", .input = "\e[b\e[1;1b", .expected = ""},
      {.name = "REP after ASCII passes", .input = "x\r\n\e[3b", .expected = "x\r\n\e[3b"},
      {.name = "REP after box drawing passes", .input = "\xe2\x94\x80\e[5b", .expected = "\xe2\x94\x80\e[5b"},
      // Marks never reach libvterm: what it repeats is the character before.
      {.name = "REP after a combining mark repeats its base", .input = "x\n\xcc\x81\e[2b", .expected = "x\n\e[2b"},
      {.name = "REP after marks only is dropped", .input = "\xcc\x81\e[2b", .expected = ""},
      {.name = "ST with NUL, DEL and BEL inside", .input = "\e]0;t\e\x00\x7f\a\\x"s, .expected = "\e]0;t\e\\x"},
      {.name = "ST with a control inside", .input = "\e]0;t\e\n\\x", .expected = "\e]0;t\n\e\\x"},
      {.name = "ESC ESC inside OSC", .input = "\e]0;t\e\e7", .expected = "\e]0;t\x18\e7"},
      {.name = "CAN after ESC inside OSC", .input = "\e]0;t\e\x18x", .expected = "\e]0;t\x18x"},
      {.name = "UTF-8 text passes", .input = "\xe2\x94\x80\xe4\xb8\xad", .expected = "\xe2\x94\x80\xe4\xb8\xad"},
  };
  return kRows;
}

TEST(SequenceScanner, WholeInput) {
  for (const auto& row : rows()) {
    SCOPED_TRACE(row.name);
    // Both sides are escaped so that a failure prints readable text instead of sending control
    // bytes to the terminal.
    EXPECT_EQ(escaped(scan_pieces({row.input})), escaped(row.expected)) << escaped(row.input);
  }
}

TEST(SequenceScanner, EverySplitPointGivesTheSameStream) {
  for (const auto& row : rows()) {
    SCOPED_TRACE(row.name);
    // The bound is inclusive, so the first and last cuts pass an empty piece before or after the
    // whole input. The nine bytes of "\e[?02026h" give ten cuts, 0 to 9.
    for (std::size_t cut = 0; cut <= row.input.size(); ++cut) {
      const std::string got = scan_pieces({row.input.substr(0, cut), row.input.substr(cut)});
      // ASSERT ends the test at the first bad cut, as one broken row would otherwise report again
      // at many neighbouring cuts.
      ASSERT_EQ(escaped(got), escaped(row.expected)) << "cut at " << cut << " of " << escaped(row.input);
    }
  }
}

TEST(SequenceScanner, ByteByByteGivesTheSameStream) {
  for (const auto& row : rows()) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> pieces;
    // The (1, c) form makes a string of one character, NUL included. State must now survive many
    // calls in a row, which a single cut does not exercise.
    for (char c : row.input) pieces.emplace_back(1, c);
    EXPECT_EQ(escaped(scan_pieces(pieces)), escaped(row.expected));
  }
}

// The table tests compare only bytes, so they would still pass if plain text were handed on in
// many small segments. This one counts the calls.
TEST(SequenceScanner, PlainTextGoesOutInOneWrite) {
  SequenceScanner scanner;
  RecordingSink sink;
  const std::string text(8192, 'x');
  scanner.scan(as_bytes(text), sink);
  EXPECT_EQ(sink.segments.size(), 1u);
  EXPECT_EQ(sink.out.size(), text.size());
}

// After "38:2:" the next byte decides whether the colour slot is empty, so the sequence cannot be
// passed on yet, while the text before it goes out at once.
TEST(SequenceScanner, CutCsiIsHeldUntilItEnds) {
  SequenceScanner scanner;
  RecordingSink sink;
  scanner.scan(as_bytes("ab\e[38:2:"), sink);
  EXPECT_EQ(escaped(sink.out), "ab");
  // The seven bytes are ESC, [, 3, 8, :, 2 and the last colon.
  EXPECT_EQ(scanner.pending_bytes(), 7u);
  scanner.scan(as_bytes(":9:8:7mc"), sink);
  // The second piece opens with a colon, so the slot was empty: 38:2::9:8:7 goes out as
  // 38:2:9:8:7.
  EXPECT_EQ(escaped(sink.out), escaped("ab\e[38:2:9:8:7mc"));
  EXPECT_EQ(scanner.pending_bytes(), 0u);
}

TEST(SequenceScanner, OverlongCsiPassesUnchangedAndIsNotHeld) {
  // The digits alone fill the limit, so the colour after them comes too late to be rewritten: its
  // empty slot, dropped in a short sequence, has to stay.
  const std::string params(SequenceScanner::kMaxRewritten, '1');
  const std::string input = "\e[" + params + ";38:2::1:2:3m";
  // Cuts early in the digits, further on, and just before the final ":3m". The input is
  // kMaxRewritten + 15 bytes long and substr throws past the end, so the limit must not fall below
  // 185 while 200 is among the cuts.
  for (std::size_t cut : {std::size_t{5}, std::size_t{200}, input.size() - 3}) {
    SCOPED_TRACE(cut);
    SequenceScanner scanner;
    RecordingSink sink;
    scanner.scan(as_bytes(std::string_view(input).substr(0, cut)), sink);
    scanner.scan(as_bytes(std::string_view(input).substr(cut)), sink);
    EXPECT_EQ(sink.out, input);
    EXPECT_LE(scanner.pending_bytes(), SequenceScanner::kMaxRewritten);
  }
  SequenceScanner scanner;
  RecordingSink sink;
  // All but the final m: the sequence is still open, yet nothing may be pending, so an endless
  // parameter list cannot make the held bytes grow.
  scanner.scan(as_bytes(std::string_view(input).substr(0, input.size() - 1)), sink);
  EXPECT_EQ(scanner.pending_bytes(), 0u);
}

}  // namespace
}  // namespace velmo::emulator
