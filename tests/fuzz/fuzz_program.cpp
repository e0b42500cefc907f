/*
 * Runs a fuzz program against a fresh emulator and parser and records what can be read from them,
 * so that two runs can be compared. run_program decodes one operation at a time and hands fed
 * bytes to Feeder, which, unless the split is as_given, holds them until an operation other than a
 * feed or the end comes. Resizes, scrolls, selections and reads thus meet the same output under
 * each split. snapshots keeps one Snapshot per read, and first_difference compares two such lists.
 */
#include "fuzz_program.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>

namespace velmo::emulator::fuzzing {
namespace {

class Discard final : public EventListener {
 public:
  void send_event(Event) override {}
};

struct Input {
  std::span<const std::uint8_t> data;
  std::size_t at = 0;
  bool empty() const { return at >= data.size(); }
  // Past the end this gives 0 and leaves at alone, so a program cut off inside an operation still
  // runs: a resize with no bytes left becomes 1 column by 1 line.
  std::uint8_t byte() { return at < data.size() ? data[at++] : 0; }
};

int columns_from(std::uint8_t b) { return 1 + b % 160; }
int lines_from(std::uint8_t b) { return 1 + b % 70; }

// Collects the bytes of feed operations and hands them to the parser in
// reads cut as the split says.
class Feeder {
 public:
  Feeder(Emulator& emulator, Parser& parser, Split split, std::uint32_t seed)
      : emulator_(emulator), parser_(parser), split_(split), random_(seed) {}

  void feed(std::span<const std::uint8_t> bytes) {
    if (split_ == Split::as_given) return parser_.advance(emulator_, bytes);
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  }
  // Another operation follows: what is pending goes in first.
  void flush() {
    std::span<const std::uint8_t> rest(pending_);
    while (!rest.empty()) {
      std::size_t n = rest.size();
      if (split_ == Split::bytes) n = 1;
      // The draw is at least 1, so the loop moves on, and is capped at what is left, so first(n)
      // stays in range.
      if (split_ == Split::random) n = std::min(n, std::uniform_int_distribution<std::size_t>(1, 48)(random_));
      parser_.advance(emulator_, rest.first(n));
      rest = rest.subspan(n);
    }
    pending_.clear();
  }

 private:
  Emulator& emulator_;
  Parser& parser_;
  Split split_;
  std::mt19937 random_;
  std::vector<std::uint8_t> pending_;
};

// A line as text for failure messages: its characters, then every cell
// that is not a default blank.
std::string describe(const std::vector<grid::Cell>& cells) {
  std::string text = "|";
  for (const auto& cell : cells) {
    const char32_t ch = cell.ch();
    char code[16];
    if (ch >= 0x20 && ch < 0x7f) {
      text += static_cast<char>(ch);
    } else {
      std::snprintf(code, sizeof code, "\\u{%x}", static_cast<unsigned>(ch));
      text += code;
    }
  }
  text += "|";
  for (std::size_t c = 0; c < cells.size(); ++c) {
    const grid::Cell& cell = cells[c];
    if (cell == grid::Cell::blank()) continue;
    char part[96];
    std::snprintf(part, sizeof part, " %zu:%x/%d.%d.%d.%d/%d.%d.%d.%d", c, cell.word, static_cast<int>(cell.fg.kind),
                  cell.fg.v0, cell.fg.v1, cell.fg.v2, static_cast<int>(cell.bg.kind), cell.bg.v0, cell.bg.v1,
                  cell.bg.v2);
    text += part;
  }
  return text;
}

}  // namespace

void run_program(std::span<const std::uint8_t> program, Split split, std::uint32_t seed, const ReadView& read) {
  Input in{program};
  const int columns = columns_from(in.byte());
  const int lines = lines_from(in.byte());
  Emulator emulator(Config{}, columns, lines, std::make_unique<Discard>());
  Parser parser;
  Feeder feeder(emulator, parser, split, seed);
  while (!in.empty()) {
    const std::uint8_t op = in.byte();
    if (op < 0xf0) {
      // A feed takes 1 to 64 bytes, cut to what is left: op 0x45 is 69, and 69 % 64 + 1 gives 6
      // bytes.
      const std::size_t n = std::min<std::size_t>(op % 64 + 1, in.data.size() - in.at);
      feeder.feed(in.data.subspan(in.at, n));
      in.at += n;
      continue;
    }
    // Held bytes must go in before the resize, scroll, selection or read, or the splits would run
    // the operations in different orders.
    feeder.flush();
    if (op < 0xf4) {
      // Read in a statement of its own because C++ does not fix the order in which arguments are
      // evaluated; two byte() calls in one call could swap columns and lines.
      const int c = columns_from(in.byte());
      emulator.resize(c, lines_from(in.byte()));
    } else if (op < 0xf8) {
      emulator.scroll_display(static_cast<std::int8_t>(in.byte()));
    } else if (op < 0xfc) {
      grid::SelectionRange range;
      // Braces evaluate left to right, so the line byte comes before the column byte. The line is
      // signed and can point into the history; the column can be up to 255, past the last one.
      range.start = {static_cast<std::int8_t>(in.byte()), in.byte()};
      range.end = {static_cast<std::int8_t>(in.byte()), in.byte()};
      range.is_block = (op & 1) != 0;
      emulator.set_selection(range);
    } else {
      read(emulator, parser);
    }
  }
  // Feeds at the end of the program have no later operation to push them in.
  feeder.flush();
  read(emulator, parser);
}

Snapshot snapshot(const Emulator& emulator) {
  Snapshot out;
  const auto cursor = emulator.cursor();
  char text[160];
  std::snprintf(text, sizeof text, "size %dx%d history %d offset %d cursor %d,%d", emulator.columns(),
                emulator.screen_lines(), emulator.history_size(), emulator.display_offset(), cursor.line,
                cursor.column);
  out.state = text;
  out.history = emulator.history_size();
  if (const auto s = emulator.selection()) {
    std::snprintf(text, sizeof text, " selection %d,%d-%d,%d%s", s->start.line, s->start.column, s->end.line,
                  s->end.column, s->is_block ? " block" : "");
    out.state += text;
  }
  out.lines.reserve(static_cast<std::size_t>(emulator.history_size() + emulator.screen_lines()));
  for (int line = -emulator.history_size(); line < emulator.screen_lines(); ++line) {
    const auto cells = emulator.line(line);
    out.lines.emplace_back(cells.begin(), cells.end());
  }
  return out;
}

std::vector<Snapshot> snapshots(std::span<const std::uint8_t> program, Split split, std::uint32_t seed) {
  std::vector<Snapshot> out;
  run_program(program, split, seed, [&](const Emulator& emulator, const Parser&) { out.push_back(snapshot(emulator)); });
  return out;
}

std::string first_difference(const std::vector<Snapshot>& a, const std::vector<Snapshot>& b) {
  if (a.size() != b.size()) return "a different number of reads";
  for (std::size_t read = 0; read < a.size(); ++read) {
    const Snapshot& x = a[read];
    const Snapshot& y = b[read];
    const std::string at = "read " + std::to_string(read) + ": ";
    // The state holds the screen and history sizes, so equal states mean equally many lines and
    // y.lines[i] below exists.
    if (x.state != y.state) return at + "\n  " + x.state + "\n  " + y.state;
    for (std::size_t i = 0; i < x.lines.size(); ++i) {
      if (x.lines[i] == y.lines[i]) continue;
      const int line = static_cast<int>(i) - x.history;
      return at + "line " + std::to_string(line) + "\n  " + describe(x.lines[i]) + "\n  " + describe(y.lines[i]);
    }
  }
  return {};
}

}  // namespace velmo::emulator::fuzzing
