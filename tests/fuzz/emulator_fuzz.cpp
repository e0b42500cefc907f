// libFuzzer target: random bytes, resizes and scrolls through the parser
// into the emulator (input format: fuzz_program.hpp); then every cell of the
// screen and the history is read through the renderer's view, and the
// view's promises are checked: sizes, the cursor on the screen, screen lines
// exactly as wide as the screen, wide characters whole (a spacer right after
// each wide cell, none elsewhere), no control characters in cells. The same
// program is run again with its bytes fed one at a time: every read must
// see the very same screen, as the screen may not depend on how the output
// was split into reads.

#include "fuzz_program.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace {

using velmo::emulator::Emulator;
using velmo::emulator::Parser;
namespace fuzzing = velmo::emulator::fuzzing;

// A broken promise of the view is a finding like a crash.
#define VIEW_CHECK(condition)                                          \
  do {                                                                 \
    if (!(condition)) {                                                \
      std::fprintf(stderr, "view check failed: %s\n", #condition);     \
      std::abort();                                                    \
    }                                                                  \
  } while (false)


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
  const std::span<const std::uint8_t> program(data, size);
  volatile std::uint64_t sink = 0;
  std::vector<fuzzing::Snapshot> given;
  fuzzing::run_program(program, fuzzing::Split::as_given, 0, [&](const Emulator& emulator, const Parser& parser) {
    sink = sink + read_view(emulator, parser);
    given.push_back(fuzzing::snapshot(emulator));
  });
  const auto bytes = fuzzing::snapshots(program, fuzzing::Split::bytes);
  if (const std::string difference = fuzzing::first_difference(given, bytes); !difference.empty()) {
    std::fprintf(stderr, "the screen depends on how the bytes were split into reads: %s\n", difference.c_str());
    std::abort();
  }
  return 0;
}
