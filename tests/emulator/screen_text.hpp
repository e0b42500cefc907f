#pragma once
// Helpers that read an emulator the way the renderer does, for assertions.

#include "emulator/emulator.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::emulator::testing {

// The text of a grid line as UTF-8, wide-character spacers skipped and
// trailing blanks dropped.
std::string line_text(const Emulator& emulator, int line);
// Bytes with C escapes for failure messages: "\x1b[1;5A".
std::string escaped(std::string_view bytes);
// "\e", "\r", "\n", "\t", "\b", "\a", "\\", "\xHH" and "\u{HHHH}" turned into bytes.
std::string unescape(std::string_view text);

void feed(Emulator& emulator, std::string_view bytes);
// Straight to libvterm, past the scanner: for the shields behind it.
void feed_raw(Emulator& emulator, std::string_view bytes);

struct RecordedEvents : EventListener {
  explicit RecordedEvents(std::shared_ptr<std::vector<Event>> sink) : events(std::move(sink)) {}
  void send_event(Event event) override { events->push_back(std::move(event)); }
  std::shared_ptr<std::vector<Event>> events;
};

// An emulator whose events land in `events`.
std::unique_ptr<Emulator> make_emulator(int columns, int lines, std::shared_ptr<std::vector<Event>> events = nullptr,
                                        std::size_t history = Config{}.scrolling_history,
                                        bool fast_paths = true);

}  // namespace velmo::emulator::testing
