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

// A line as its characters (for reading) and a hash of every cell's
// character, flags and colours (for comparing): a whole history of cells as
// text would be far too big.
std::string line_text(std::span<const grid::Cell> cells) {
  std::uint64_t hash = 14695981039346656037ull;
  auto mix = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i, v >>= 8) hash = (hash ^ (v & 0xff)) * 1099511628211ull;
  };
  std::string text;
  for (const auto& cell : cells) {
    mix(cell.word);
    mix(static_cast<std::uint32_t>(cell.fg.kind) | cell.fg.v0 << 8 | cell.fg.v1 << 16 | static_cast<std::uint32_t>(cell.fg.v2) << 24);
    mix(static_cast<std::uint32_t>(cell.bg.kind) | cell.bg.v0 << 8 | cell.bg.v1 << 16 | static_cast<std::uint32_t>(cell.bg.v2) << 24);
    const char32_t ch = cell.ch();
    if (ch < 0x80) {
      text += static_cast<char>(ch);
    } else {
      char code[16];
      std::snprintf(code, sizeof code, "\\u{%x}", static_cast<unsigned>(ch));
      text += code;
    }
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  char tail[48];
  std::snprintf(tail, sizeof tail, "| %zu cells #%016llx", cells.size(), static_cast<unsigned long long>(hash));
  return "|" + text + tail;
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
      const std::size_t n = std::min<std::size_t>(op % 64 + 1, in.data.size() - in.at);
      feeder.feed(in.data.subspan(in.at, n));
      in.at += n;
      continue;
    }
    feeder.flush();
    if (op < 0xf4) {
      const int c = columns_from(in.byte());
      emulator.resize(c, lines_from(in.byte()));
    } else if (op < 0xf8) {
      emulator.scroll_display(static_cast<std::int8_t>(in.byte()));
    } else if (op < 0xfc) {
      grid::SelectionRange range;
      range.start = {static_cast<std::int8_t>(in.byte()), in.byte()};
      range.end = {static_cast<std::int8_t>(in.byte()), in.byte()};
      range.is_block = (op & 1) != 0;
      emulator.set_selection(range);
    } else {
      read(emulator, parser);
    }
  }
  feeder.flush();
  read(emulator, parser);
}

std::vector<std::string> snapshot(const Emulator& emulator) {
  std::vector<std::string> out;
  const auto cursor = emulator.cursor();
  char head[160];
  std::snprintf(head, sizeof head, "size %dx%d history %d offset %d cursor %d,%d", emulator.columns(),
                emulator.screen_lines(), emulator.history_size(), emulator.display_offset(), cursor.line,
                cursor.column);
  out.emplace_back(head);
  if (const auto s = emulator.selection()) {
    std::snprintf(head, sizeof head, "selection %d,%d-%d,%d%s", s->start.line, s->start.column, s->end.line,
                  s->end.column, s->is_block ? " block" : "");
    out.emplace_back(head);
  }
  for (int line = -emulator.history_size(); line < emulator.screen_lines(); ++line) {
    out.push_back(std::to_string(line) + ": " + line_text(emulator.line(line)));
  }
  return out;
}

std::vector<std::vector<std::string>> snapshots(std::span<const std::uint8_t> program, Split split,
                                                std::uint32_t seed) {
  std::vector<std::vector<std::string>> out;
  run_program(program, split, seed, [&](const Emulator& emulator, const Parser&) { out.push_back(snapshot(emulator)); });
  return out;
}

std::string first_difference(const std::vector<std::vector<std::string>>& a,
                             const std::vector<std::vector<std::string>>& b) {
  if (a.size() != b.size()) return "a different number of reads";
  for (std::size_t read = 0; read < a.size(); ++read) {
    const auto& x = a[read];
    const auto& y = b[read];
    for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
      const std::string& u = i < x.size() ? x[i] : std::string("(none)");
      const std::string& v = i < y.size() ? y[i] : std::string("(none)");
      if (u != v) return "read " + std::to_string(read) + ":\n  " + u + "\n  " + v;
    }
  }
  return {};
}

}  // namespace velmo::emulator::fuzzing
