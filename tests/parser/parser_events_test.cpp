// Strings that end with ST still reach the emulator whole: the parser holds
// the ESC of an ST back only until its '\'.

#include "emulator/emulator.hpp"
#include "emulator/parser.hpp"
#include "support/escaped.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace velmo::emulator {
namespace {

class RecordingListener final : public EventListener {
 public:
  explicit RecordingListener(std::vector<Event>& events) : events_(events) {}
  void send_event(Event event) override { events_.push_back(std::move(event)); }

 private:
  std::vector<Event>& events_;
};

std::vector<std::string> titles_after(const std::vector<std::string>& pieces) {
  std::vector<Event> events;
  Emulator emulator(Config{}, 80, 24, std::make_unique<RecordingListener>(events));
  Parser parser;
  for (const auto& piece : pieces) parser.advance(emulator, test::as_bytes(piece));
  std::vector<std::string> titles;
  for (const auto& e : events) {
    if (e.kind == EventKind::title) titles.push_back(e.text);
  }
  return titles;
}

TEST(ParserEvents, TitlesEndedByStOrBel) {
  EXPECT_EQ(titles_after({"\x1b]0;first\x1b\\"}), std::vector<std::string>{"first"});
  EXPECT_EQ(titles_after({"\x1b]2;second\x07"}), std::vector<std::string>{"second"});
}

TEST(ParserEvents, StCutBetweenAdvancesIsSafe) {
  // libvterm 0.1.4 hands its OSC handler a length of -1 when the ESC of an
  // ST ends one feed and the '\' starts the next; the parser keeps them
  // together. (A string cut between feeds reaches libvterm only in part.)
  EXPECT_NO_FATAL_FAILURE(titles_after({"\x1b]0;third\x1b", "\\"}));
  EXPECT_NO_FATAL_FAILURE(titles_after({"\x1b]0;th", "ird\x1b", "\\", "\x1b]0;x\x1b", "\x00\\"}));
  EXPECT_EQ(titles_after({"\x1b]0;a\x1b", "\\", "\x1b]0;fourth\x1b\\"}).back(), "fourth");
}

TEST(ParserEvents, StWithControlsInsideDoesNotReadPastTheInput) {
  // libvterm 0.1.4 reads past its input here unless the parser steps in;
  // ASan builds catch it.
  std::vector<std::string> pieces = {std::string("\x1b]0;t\x1b\0\x7f\n\\ok", 11)};
  EXPECT_NO_FATAL_FAILURE(titles_after(pieces));
}

}  // namespace
}  // namespace velmo::emulator
