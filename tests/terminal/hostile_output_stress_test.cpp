// A whole session under hostile output: seeded random reads of raw bytes and
// of the sequences that have broken terminal emulators (C1 controls in
// UTF-8, broken UTF-8, endless combining marks, floods of screen-wide
// operations, long SGRs, strings, synchronized updates), mixed with resizes,
// scrolls and renders, through Session and a scripted backend. After every
// render the screen must keep the view's promises. Bounded in time, so that
// it runs in the sanitizer build too.

#include "terminal/session.hpp"

#include "terminal/fake_backend.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace velmo::terminal {
namespace {

using namespace test_support;

// Some entries stop in the middle of a character or string, so that whatever is drawn next
// completes or breaks them. Literals such as "\x1b" "c" are split because a hex escape takes in
// all hex digits that follow it: "\x1bc" would be one escape.
const char* const kFragments[] = {
    "\xc2\x95", "\xc2\x85", "\xc2\x9b", "\xc2", "\xe2\x82", "\xf0\x9f", "\x95", "\xfe", "\xff",
    "\xcc\x81", "\xcc\x81\xcc\x81\xcc\x81\xcc\x81", "\xe4\xb8\x80", "\xf0\x9f\x98\x80", "e",
    "\x1bH", "\x1b[0g", "\x1b[3g", "\t", "\r", "\n", "\b", "\x1b[9999D", "\x1b[9999C",
    "\x1b#8", "\x1b" "c", "\x1b[2J", "\x1b[9999S", "\x1b[9999T", "\x1b[9999L", "\x1b[9999M",
    "\x1b[9999@", "\x1b[9999P", "\x1b[9999X", "\x1b[5b", "\x1b[9999b", "\x1b#6", "\x1b#3",
    "\x1b[1;5mz\x1b[4:3;7m\x1b[38:2::;;3m\x1b[48;2;1;2;3mm", "\x1b[1;2;3;4;5;7;9;11;38;2;1;2;3;48;2;4;5;6;21m",
    "\x1b[38:2:0:1:2:3m", "\x1b[41m", "\x1b[0m", "\x1b[?69h\x1b[5;40s", "\x1b[?69l", "\x1b[3;10r", "\x1b[r",
    "\x1b[?1049h", "\x1b[?1049l", "\x1b[?2026h", "\x1b[?2026l", "\x1b" "7", "\x1b" "8", "\x1b[s", "\x1b[u",
    "\x1b]0;title\x07", "\x1b]52;c;aGVsbG8=\x1b\\", "\x1bP$qm\x1b\\", "\x1bP$q\x1b", "\x1b]4;1;?\x1b",
    "\x1b(0", "\x1b(B", "\x0e", "\x0f", "\x1b[4h", "\x1b[4l", "\x1b[6n", "\x1b[c", "\x1b[18t",
};

// Of ten equally likely kinds, five add a fragment, two a random CSI, two plain text and one raw
// bytes. All choices come from rng, so a seed gives the same bytes again with the same standard
// library. The result holds at least one byte, which matters because FakeBackend takes an empty
// read as end of stream.
std::string random_read(std::mt19937& rng) {
  std::string out;
  const std::size_t length = std::uniform_int_distribution<std::size_t>(1, 8192)(rng);
  std::uniform_int_distribution<int> pick(0, 9);
  std::uniform_int_distribution<std::size_t> fragment(0, std::size(kFragments) - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  while (out.size() < length) {
    const int kind = pick(rng);
    if (kind < 5) {
      out += kFragments[fragment(rng)];
    } else if (kind < 7) {
      // A CSI with random parameters.
      out += "\x1b[";
      const int params = std::uniform_int_distribution<int>(0, 20)(rng);
      for (int i = 0; i < params; ++i)
        out += std::to_string(std::uniform_int_distribution<int>(0, 10000)(rng)) + (byte(rng) < 40 ? ":" : ";");
      // 0x40 to 0x7e is the range of CSI final bytes, so the sequence is ended whatever its
      // parameters were.
      out += static_cast<char>(std::uniform_int_distribution<int>(0x40, 0x7e)(rng));
    } else if (kind < 9) {
      out += "text ";
    } else {
      for (int i = std::uniform_int_distribution<int>(1, 16)(rng); i > 0; --i) out += static_cast<char>(byte(rng));
    }
  }
  // Cuts off what the last piece added beyond the length, so a read can end inside a sequence and
  // the next one has to carry on from there.
  out.resize(length);
  return out;
}

// The view's promises, read under the emulator lock as the renderer reads.
void check_view(const Session& session) {
  // A failed ASSERT leaves just this lambda; the test's loops look at HasFatalFailure to stop.
  session.visit_emulator([](const emulator::Emulator& e) {
    const int lines = e.screen_lines(), columns = e.columns();
    const auto cursor = e.cursor();
    ASSERT_GE(cursor.line, 0);
    ASSERT_LT(cursor.line, lines);
    ASSERT_GE(cursor.column, 0);
    ASSERT_LT(cursor.column, columns);
    ASSERT_GE(e.display_offset(), 0);
    ASSERT_LE(e.display_offset(), e.history_size());
    for (int line = -e.history_size(); line < lines; ++line) {
      const auto cells = e.line(line);
      // Full width is asked of screen lines alone; a history line may be shorter, so the cell loop
      // goes by its own size.
      if (line >= 0) {
        ASSERT_EQ(cells.size(), static_cast<std::size_t>(columns)) << "line " << line;
      }
      for (std::size_t c = 0; c < cells.size(); ++c) {
        const char32_t ch = cells[c].ch();
        ASSERT_FALSE(ch >= 0x80 && ch < 0xa0) << "C1 control in a cell, line " << line;
        // Wide cells and spacers are checked in both directions: a wide cell in the last column
        // fails here, a spacer in column 0 fails below.
        if (cells[c].has(grid::kWide)) {
          ASSERT_TRUE(c + 1 < cells.size() && cells[c + 1].has(grid::kWideSpacer)) << "line " << line << " col " << c;
        }
        if (cells[c].has(grid::kWideSpacer)) {
          ASSERT_TRUE(c > 0 && cells[c - 1].has(grid::kWide)) << "line " << line << " col " << c;
        }
      }
    }
  });
}

TEST(HostileOutput, SessionKeepsItsPromisesUnderRandomFloods) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  int rounds = 0;
  // The clock is read between seeds, not between steps, so the last session runs its steps to the
  // end even past the deadline.
  for (std::uint32_t seed = 1; Clock::now() < deadline && !HasFatalFailure(); ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto script = std::make_shared<FakeScript>();
    auto created = Session::create_with_backend(std::make_unique<FakeBackend>(script), 80, 24, 16.0f);
    ASSERT_TRUE(created.has_value()) << created.error();
    auto& session = **created;
    for (int step = 0; step < 40 && !HasFatalFailure(); ++step, ++rounds) {
      const int action = std::uniform_int_distribution<int>(0, 9)(rng);
      if (action < 6) {
        script->reads.emplace_back(random_read(rng));
        EXPECT_TRUE(session.poll());
      } else if (action < 7) {
        // Goes down to one column, where a wide character has no room for its spacer.
        session.resize(std::uniform_int_distribution<int>(1, 200)(rng), std::uniform_int_distribution<int>(1, 70)(rng));
      } else if (action < 8) {
        session.scroll(std::uniform_int_distribution<int>(-200, 200)(rng));
      } else {
        EXPECT_TRUE(session.render());
        check_view(session);
      }
    }
    // The last step may have been a read, a resize or a scroll, so its result is rendered and
    // checked too.
    session.render();
    check_view(session);
    Session::destroy(std::move(*created));
  }
  RecordProperty("steps", rounds);
  EXPECT_GT(rounds, 0);
}

}  // namespace
}  // namespace velmo::terminal
