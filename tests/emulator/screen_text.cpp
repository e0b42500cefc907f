/*
 * Turns the grid into plain text for assertions, converts bytes to and from escaped text, and
 * builds emulators whose events are recorded. A test makes an emulator, feeds it bytes through the
 * normal path or the raw one, then reads rows back as text. That text carries no colours, and a
 * line outside the grid reads the same as a blank one, so tests that care look at the cells
 * themselves.
 */
#include "support/utf8.hpp"
#include "screen_text.hpp"

#include <cstdio>

namespace velmo::emulator::testing {
namespace {

using velmo::test::append_utf8;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string line_text(const Emulator& emulator, int line) {
  std::string out;
  for (const grid::Cell& cell : emulator.line(line)) {
    if (cell.has(grid::kWideSpacer)) continue;
    append_utf8(out, cell.ch());
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string escaped(std::string_view bytes) {
  std::string out;
  // Unsigned, so that bytes from 0x80 up print as two hex digits instead of a sign-extended
  // number; the result always fits the buffer.
  for (unsigned char c : bytes) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out;
}

std::string unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out.push_back(text[i]);
      continue;
    }
    const char n = text[++i];
    switch (n) {
      case 'e': out.push_back('\x1b'); break;
      case 'r': out.push_back('\r'); break;
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'b': out.push_back('\b'); break;
      case 'a': out.push_back('\a'); break;
      case 's': out.push_back(' '); break;
      case 'x':
        // Both digits must be there. Otherwise the "\x" is dropped and what follows is read as
        // ordinary text: "\x1" gives "1".
        if (i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
          out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
          i += 2;
        }
        break;
      case 'u':
        if (i + 1 < text.size() && text[i + 1] == '{') {
          const std::size_t close = text.find('}', i);
          char32_t c = 0;
          for (std::size_t k = i + 2; k < close; ++k) c = c * 16 + static_cast<char32_t>(hex_value(text[k]));
          append_utf8(out, c);
          i = close;
        }
        break;
      // Any other character stands for itself, which is also how a doubled backslash becomes one.
      default: out.push_back(n); break;
    }
  }
  return out;
}

void feed(Emulator& emulator, std::string_view bytes) {
  emulator.feed({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

void feed_raw(Emulator& emulator, std::string_view bytes) {
  emulator.apply(Segment{.kind = SegmentKind::other,
                         .bytes = {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}});
  // The raw path calls apply directly, so it has to flush by itself.
  emulator.flush();
}

std::unique_ptr<Emulator> make_emulator(int columns, int lines, std::shared_ptr<std::vector<Event>> events,
                                        std::size_t history, bool fast_paths) {
  // The listener writes through this pointer, so a caller who wants no events still gets a private
  // sink.
  if (!events) events = std::make_shared<std::vector<Event>>();
  return std::make_unique<Emulator>(Config{.scrolling_history = history, .fast_paths = fast_paths}, columns, lines,
                                    std::make_unique<RecordedEvents>(std::move(events)));
}

}  // namespace velmo::emulator::testing
