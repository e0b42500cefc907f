/*
 * Checks that the generated benchmark streams have the properties the measurements depend on. Each
 * stream must be repeatable, end on a whole character and escape sequence, and scroll or stay put
 * as its workload intends. Two local helpers inspect the bytes directly, while history_after plays
 * a stream through a real emulator to count the lines that scrolled off. The remaining tests look
 * at the content: line lengths, the escape sequences present and the mix of characters.
 */
#include "base/utf8.hpp"
#include "emulator/emulator.hpp"
#include "emulator/parser.hpp"
#include "workloads.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::bench {
namespace {

// A lower bound, not an exact size: a stream may run past it to finish its last piece.
constexpr std::size_t kBytes = 1 << 20;

// The code points of `bytes`, or nothing when it is not valid UTF-8 (or ends
// inside a character).
std::optional<std::vector<char32_t>> decode_utf8(const std::string& bytes) {
  std::vector<char32_t> out;
  for (std::string_view rest = bytes; !rest.empty();) {
    const base::Utf8Step step = base::decode_utf8(rest);
    if (step.status != base::Utf8Status::ok) return std::nullopt;
    out.push_back(step.code_point);
    rest.remove_prefix(step.length);
  }
  return out;
}

// Whether the last escape sequence in `bytes` is complete.
bool ends_outside_sequence(const std::string& bytes) {
  const std::size_t esc = bytes.rfind('\x1b');
  if (esc == std::string::npos) return true;
  std::size_t i = esc + 1;
  if (i >= bytes.size()) return false;
  // Only sequences opened by ESC [ are followed further; others count as complete once a byte
  // follows ESC, which suits two-byte ones such as ESC M.
  if (bytes[i] != '[') return true;
  // Parameter and intermediate bytes are skipped until something else turns up. For ESC [24;80H
  // the loop stops at H, a final byte, and the result is true; for ESC [24; it runs off the end
  // and the result is false.
  for (++i; i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x3F; ++i) {
  }
  return i < bytes.size() && bytes[i] >= 0x40 && bytes[i] <= 0x7E;
}

class Discard final : public emulator::EventListener {
 public:
  void send_event(emulator::Event) override {}
};

// History lines after the whole stream went through an emulator of that size.
int history_after(const std::string& bytes, int columns, int lines) {
  // The default Config has to keep more than 1000 history lines, or the scrolling rows below could
  // not pass.
  emulator::Emulator emulator(emulator::Config{}, columns, lines, std::make_unique<Discard>());
  emulator::Parser parser;
  parser.advance(emulator, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  return emulator.history_size();
}

TEST(Workloads, SameBytesEveryTimeWholePiecesValidUtf8) {
  for (Workload w : kWorkloads) {
    SCOPED_TRACE(std::string(workload_name(w)));
    EXPECT_EQ(workload_named(workload_name(w)), w);
    const std::string bytes = generate_workload(w, kBytes);
    EXPECT_EQ(bytes, generate_workload(w, kBytes));
    EXPECT_GE(bytes.size(), kBytes);
    // The allowance of 64 KiB covers the piece that crosses the requested size.
    EXPECT_LT(bytes.size(), kBytes + 64 * 1024);
    EXPECT_TRUE(decode_utf8(bytes).has_value());
    EXPECT_TRUE(ends_outside_sequence(bytes));
    // A shorter request must give the beginning of the longer stream, so the size decides only
    // where generation stops, not what is generated.
    EXPECT_EQ(generate_workload(w, 100), bytes.substr(0, generate_workload(w, 100).size()));
  }
  EXPECT_FALSE(workload_named("nosuch").has_value());
}

// What each benchmark relies on: which streams scroll into the history.
TEST(Workloads, ScrollOnlyWhereTheyShould) {
  struct Row {
    Workload workload;
    int columns, lines;
    bool scrolls;
  };
  // The streams that must not scroll are tried at a second, larger size too, since a single
  // scrolled line there would break the expectation of zero.
  const Row rows[] = {
      {.workload = Workload::ascii_lines, .columns = 80, .lines = 24, .scrolls = true},
      {.workload = Workload::scrolling, .columns = 80, .lines = 24, .scrolls = true},
      {.workload = Workload::unicode, .columns = 80, .lines = 24, .scrolls = true},
      {.workload = Workload::dense_cells, .columns = 80, .lines = 24, .scrolls = false},
      {.workload = Workload::dense_cells, .columns = 240, .lines = 67, .scrolls = false},
      {.workload = Workload::cursor_motion, .columns = 80, .lines = 24, .scrolls = false},
      {.workload = Workload::cursor_motion, .columns = 240, .lines = 67, .scrolls = false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << workload_name(row.workload) << " " << row.columns << "x" << row.lines);
    const int history = history_after(generate_workload(row.workload, kBytes), row.columns, row.lines);
    if (row.scrolls) {
      EXPECT_GT(history, 1000);
    } else {
      EXPECT_EQ(history, 0);
    }
  }
}

TEST(Workloads, PlainLinesArePrintableAsciiOfVaryingLength) {
  const std::string bytes = generate_workload(Workload::ascii_lines, kBytes);
  std::size_t longest = 0, wrapping = 0, lines = 0, start = 0;
  // After the last line break, start equals the size only if nothing follows it: for ab\r\ncd\r\n
  // it goes 0, 4, 8. A lone \r or \n stays inside a line and fails the printable check.
  for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    const std::string_view line(bytes.data() + start, end - start);
    for (char c : line) ASSERT_TRUE(c >= 0x20 && c <= 0x7E) << static_cast<int>(c);
    longest = std::max(longest, line.size());
    wrapping += line.size() > 80;
    ++lines;
  }
  EXPECT_EQ(start, bytes.size()) << "ends with a whole line";
  EXPECT_LT(longest, 320u);
  EXPECT_GT(longest, 240u);
  // Whole-number percentages: the lines over 80 characters must make up more than 20 and less than
  // 40 percent. With 300 of 1000 the test compares 30000 with 20000 and 40000. A stream without
  // lines fails as well, since 0 is not greater than 0.
  EXPECT_GT(wrapping * 100, lines * 20);
  EXPECT_LT(wrapping * 100, lines * 40);
}

TEST(Workloads, EscapeSequencesOfEachStream) {
  struct Row {
    Workload workload;
    std::vector<std::string> contains;
    std::vector<std::string> lacks;
  };
  const Row rows[] = {
      {.workload = Workload::dense_cells,
       .contains = {"\x1b[24;80H", "\x1b[38;5;", "\x1b[48;5;", "\x1b[38;2;", "\x1b[48;2;", "\x1b[1;", "\x1b[3;4;",
                    "\x1b[0m"},
       .lacks = {"\n"}},
      {.workload = Workload::scrolling,
       .contains = {"\x1b[r", "\x1b[999;1H", "\x1b[1;12r", "\x1b[13;24r", "\x1b[10;14r", "\x1b[5;20r", "\x1bM", "S",
                    "T"},
       .lacks = {}},
      {.workload = Workload::cursor_motion,
       .contains = {"A", "B", "C", "D", "G", "d", "\x1b[0K", "\x1b[1K", "\x1b[2K", "\x1b[0J", "\x1b[1J", "\x1b[2J"},
       .lacks = {"\n", "\r"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(workload_name(row.workload)));
    const std::string bytes = generate_workload(row.workload, kBytes);
    // The message drops the first byte, which for the longer entries is ESC and would upset the
    // terminal. An empty entry would make substr throw, so each needs at least one byte.
    for (const std::string& s : row.contains) EXPECT_NE(bytes.find(s), std::string::npos) << s.substr(1);
    for (const std::string& s : row.lacks) EXPECT_EQ(bytes.find(s), std::string::npos);
  }
}

TEST(Workloads, UnicodeMixesEveryKindOfCharacter) {
  const auto decoded = decode_utf8(generate_workload(Workload::unicode, kBytes));
  ASSERT_TRUE(decoded.has_value());
  struct Kind {
    const char* name;
    char32_t first, last;
    int seen = 0;
  };
  // Both bounds are inclusive and the ranges do not overlap, so a character counts towards one
  // kind at most.
  Kind kinds[] = {{"CJK", 0x4E00, 0x9FFF},      {"hiragana", 0x3041, 0x3096}, {"katakana", 0x30A1, 0x30FA},
                  {"Latin", 0xC0, 0x17F},        {"combining", 0x300, 0x36F},  {"box drawing", 0x2500, 0x257F},
                  {"emoji", 0x1F600, 0x1F64F},   {"ASCII letter", 'a', 'z'}};
  for (char32_t c : *decoded) {
    for (Kind& k : kinds) k.seen += c >= k.first && c <= k.last;
  }
  for (const Kind& k : kinds) EXPECT_GT(k.seen, 1000) << k.name;
}

}  // namespace
}  // namespace velmo::bench
