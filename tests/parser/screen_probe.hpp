#pragma once
// A real emulator for parser tests, and its screen read back as text.

#include "support/utf8.hpp"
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

using velmo::test::append_utf8;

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
