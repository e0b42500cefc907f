// libFuzzer target: random bytes, resizes and scrolls through the parser
// into the emulator; then every cell of the screen and the history is read
// through the renderer's view, and the view's promises are checked: sizes,
// the cursor on the screen, screen lines exactly as wide as the screen, wide
// characters whole (a spacer right after each wide cell, none elsewhere),
// no control characters in cells.
//
// Input: two bytes for the first size, then operations, each one byte:
//   0x00-0xef  feed the next (op % 64) + 1 bytes
//   0xf0-0xf3  resize to the size in the next two bytes
//   0xf4-0xf7  scroll the view by the next byte (signed)
//   0xf8-0xfb  select from/to the points in the next four bytes
//   0xfc-0xff  read the whole view now

#include "emulator/emulator.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>

namespace {

using velmo::emulator::Emulator;
using velmo::emulator::Parser;

class Discard final : public velmo::emulator::EventListener {
 public:
  void send_event(velmo::emulator::Event) override {}
};

struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool empty() const { return at >= size; }
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
};

// A broken promise of the view is a finding like a crash.
#define VIEW_CHECK(condition)                                          \
  do {                                                                 \
    if (!(condition)) {                                                \
      std::fprintf(stderr, "view check failed: %s\n", #condition);     \
      std::abort();                                                    \
    }                                                                  \
  } while (false)

int columns_from(std::uint8_t b) { return 1 + b % 160; }
int lines_from(std::uint8_t b) { return 1 + b % 70; }

bool control_character(char32_t ch) { return (ch >= 0x01 && ch < 0x20) || (ch >= 0x7f && ch < 0xa0); }

// Wide cells and their spacers come in pairs within `cells`.
void check_pairs(std::span<const velmo::grid::Cell> cells) {
  for (std::size_t c = 0; c < cells.size(); ++c) {
    const auto& cell = cells[c];
    VIEW_CHECK(!(cell.has(velmo::grid::kWide) && cell.has(velmo::grid::kWideSpacer)));
    VIEW_CHECK(!control_character(cell.ch()));
    if (cell.has(velmo::grid::kWide)) VIEW_CHECK(c + 1 < cells.size() && cells[c + 1].has(velmo::grid::kWideSpacer));
    if (cell.has(velmo::grid::kWideSpacer)) VIEW_CHECK(c > 0 && cells[c - 1].has(velmo::grid::kWide));
  }
}

// Reads every cell the view hands out; the sum keeps the reads.
std::uint64_t read_view(const Emulator& emulator, const Parser& parser) {
  const int lines = emulator.screen_lines();
  const int columns = emulator.columns();
  const int history = emulator.history_size();
  VIEW_CHECK(lines >= 1 && columns >= 1);
  VIEW_CHECK(history >= 0 && history <= 10000);
  VIEW_CHECK(emulator.display_offset() >= 0 && emulator.display_offset() <= history);
  VIEW_CHECK(parser.held_bytes() < Parser::kSyncBufferLimit);
  const auto cursor = emulator.cursor();
  if (std::getenv("VELMO_FUZZ_VERBOSE"))
    std::fprintf(stderr, "cursor %d,%d of %dx%d\n", cursor.line, cursor.column, columns, lines);
  VIEW_CHECK(cursor.line >= 0 && cursor.line < lines && cursor.column >= 0 && cursor.column < columns);
  std::uint64_t sum = 0;
  for (int line = -history - 2; line < lines + 2; ++line) {
    const auto cells = emulator.line(line);
    if (line < -history || line >= lines) VIEW_CHECK(cells.empty());
    if (line >= 0 && line < lines) VIEW_CHECK(cells.size() == static_cast<std::size_t>(columns));
    check_pairs(cells);
    for (const auto& cell : cells) sum += cell.word + cell.fg.v0 + cell.bg.v2;
  }
  if (const auto selection = emulator.selection()) sum += static_cast<std::uint64_t>(selection->start.line);
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{data, size};
  const int columns = columns_from(in.byte());
  const int lines = lines_from(in.byte());
  Emulator emulator(velmo::emulator::Config{}, columns, lines, std::make_unique<Discard>());
  Parser parser;
  volatile std::uint64_t sink = 0;
  while (!in.empty()) {
    const std::uint8_t op = in.byte();
    if (op < 0xf0) {
      const std::size_t n = std::min<std::size_t>(op % 64 + 1, in.size - in.at);
      parser.advance(emulator, {in.data + in.at, n});
      in.at += n;
    } else if (op < 0xf4) {
      const int c = columns_from(in.byte());
      emulator.resize(c, lines_from(in.byte()));
    } else if (op < 0xf8) {
      emulator.scroll_display(static_cast<std::int8_t>(in.byte()));
    } else if (op < 0xfc) {
      velmo::grid::SelectionRange range;
      range.start = {static_cast<std::int8_t>(in.byte()), in.byte()};
      range.end = {static_cast<std::int8_t>(in.byte()), in.byte()};
      range.is_block = (op & 1) != 0;
      emulator.set_selection(range);
    } else {
      sink = sink + read_view(emulator, parser);
    }
  }
  sink = sink + read_view(emulator, parser);
  return 0;
}
