#pragma once
// A real emulator for parser tests, and its screen read back as text.

#include "emulator/emulator.hpp"

#include <memory>
#include <string>

namespace velmo::test {

class DiscardingListener final : public emulator::EventListener {
 public:
  void send_event(emulator::Event) override {}
};

inline std::unique_ptr<emulator::Emulator> make_emulator(int columns = 80, int lines = 24) {
  return std::make_unique<emulator::Emulator>(emulator::Config{}, columns, lines,
                                              std::make_unique<DiscardingListener>());
}

inline void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

// Grid line `line` as UTF-8, without trailing blanks; wide-character spacers
// are left out.
inline std::string line_text(const emulator::Emulator& emulator, int line) {
  std::string out;
  for (const auto& cell : emulator.line(line)) {
    if (cell.has(grid::kWideSpacer)) continue;
    append_utf8(out, cell.ch() == 0 ? U' ' : cell.ch());
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace velmo::test
