/*
 * Checks resizing, scrolling and rendering, and that the parts behind a session stay in step: the
 * renderer's picture, the backend's window size and the emulator's grid. Helpers read the emulator
 * through visit_emulator, pixels and the dirty flag come from the renderer, and a real shell can
 * be asked which terminal size it sees. Where pictures are compared, a rendered one is copied
 * first, because a resize that is carried out blanks the pixels while a refused one leaves them. A
 * session whose shell has exited can still be scrolled, resized and drawn.
 */
#include "terminal/session.hpp"

#include "log/capture_sink.hpp"
#include "terminal/fake_backend.hpp"
#include "terminal/shell_session.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace velmo::terminal {
namespace {

using namespace test_support;

bool all_zero(std::span<const std::uint8_t> pixels) {
  return std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t b) { return b == 0; });
}

struct Size {
  int cols = 0, rows = 0;
};

Size emulator_size(const Session& session) {
  Size size;
  session.visit_emulator([&](const emulator::Emulator& e) { size = {e.columns(), e.screen_lines()}; });
  return size;
}

int display_offset(const Session& session) {
  // Minus one cannot be a real offset, so a visitor that never ran is told apart from a view at
  // the bottom.
  int offset = -1;
  session.visit_emulator([&](const emulator::Emulator& e) { offset = e.display_offset(); });
  return offset;
}

int history_size(const Session& session) {
  int history = -1;
  session.visit_emulator([&](const emulator::Emulator& e) { history = e.history_size(); });
  return history;
}

// Asks the shell for its terminal size and waits for the answer.
bool shell_sees_size(Session& session, int rows, int cols) {
  // Each call gets its own tag, so an answer still on the screen from an earlier call is not taken
  // for the new one.
  static int round = 0;
  const std::string tag = "SZ" + std::to_string(++round);
  send(session, "printf '" + tag + "%s[%s]\\n' - \"$(stty size)\"\r");
  // stty prints rows before columns: if the first call asks for 24 rows and 80 columns, it expects
  // "SZ1-[24 80]". The dash is filled in by printf, so the echoed command does not match.
  std::string expected = tag + "-[" + std::to_string(rows) + " " + std::to_string(cols) + "]";
  // Waits for any answer under this tag and then compares once, so a wrong size fails right away
  // instead of after the timeout.
  return poll_until(session, [&] { return screen_contains(session, tag + "-["); }) &&
         screen_contains(session, expected);
}

TEST(SessionResize, SizesBelowOneChangeNothing) {
  ShellSession s = start_shell("/bin/sh");
  ASSERT_TRUE(s.session);
  ASSERT_TRUE(wait_ready(*s.session)) << screen_dump(*s.session);
  ASSERT_TRUE(s.session->render());
  // A copy, so that the later comparison is against the old picture and not the renderer's current
  // one.
  const std::vector<std::uint8_t> picture(s.session->renderer().pixels().begin(),
                                          s.session->renderer().pixels().end());
  // A blank picture would let the comparison below pass even if a resize had wiped it.
  ASSERT_FALSE(all_zero(picture));
  struct Row {
    std::int32_t cols, rows;
  };
  const Row rows[] = {{.cols = 0, .rows = 24}, {.cols = 80, .rows = 0}, {.cols = -5, .rows = 24},
                      {.cols = 0, .rows = 0}, {.cols = INT32_MIN, .rows = -1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.cols << "x" << row.rows);
    s.session->resize(row.cols, row.rows);
    EXPECT_EQ(s.session->renderer().pixel_width(), 80u * s.session->renderer().cell_width());
    EXPECT_EQ(s.session->renderer().pixel_height(), 24u * s.session->renderer().cell_height());
    // The render left the flag clear; a resize that got as far as the renderer would set it.
    EXPECT_FALSE(s.session->renderer().dirty());
    EXPECT_TRUE(std::equal(picture.begin(), picture.end(), s.session->renderer().pixels().begin(),
                           s.session->renderer().pixels().end()));
    EXPECT_TRUE(s.spy->resizes.empty());
    EXPECT_EQ(emulator_size(*s.session).cols, 80);
    EXPECT_EQ(emulator_size(*s.session).rows, 24);
  }
  EXPECT_TRUE(shell_sees_size(*s.session, 24, 80)) << screen_dump(*s.session);
}

TEST(SessionResize, TheSameSizeStillReplacesThePictureAndResizesEveryPart) {
  ShellSession s = start_shell("/bin/sh");
  ASSERT_TRUE(s.session);
  ASSERT_TRUE(wait_ready(*s.session)) << screen_dump(*s.session);
  ASSERT_TRUE(s.session->render());
  ASSERT_FALSE(all_zero(s.session->renderer().pixels()));
  // Equal dimensions are no shortcut: the pixels go blank until the next render, and the backend
  // gets one call.
  s.session->resize(80, 24);
  EXPECT_TRUE(s.session->renderer().dirty());
  EXPECT_EQ(s.session->renderer().pixels().size(),
            std::size_t{80} * s.session->renderer().cell_width() * 24 * s.session->renderer().cell_height() * 4);
  EXPECT_TRUE(all_zero(s.session->renderer().pixels()));
  ASSERT_EQ(s.spy->resizes.size(), 1u);
  EXPECT_EQ(s.spy->resizes[0], (std::pair<std::uint16_t, std::uint16_t>{80, 24}));
  EXPECT_EQ(emulator_size(*s.session).cols, 80);
  EXPECT_TRUE(shell_sees_size(*s.session, 24, 80)) << screen_dump(*s.session);
}

TEST(SessionResize, ANewSizeReachesRendererShellAndEmulator) {
  for (const std::string& shell : kShells) {
    SCOPED_TRACE(shell);
    ShellSession s = start_shell(shell);
    ASSERT_TRUE(s.session);
    ASSERT_TRUE(wait_ready(*s.session)) << screen_dump(*s.session);
    s.session->resize(100, 30);
    const auto& r = s.session->renderer();
    EXPECT_EQ(r.pixel_width(), 100u * r.cell_width());
    EXPECT_EQ(r.pixel_height(), 30u * r.cell_height());
    EXPECT_EQ(r.pixels().size(), std::size_t{r.pixel_width()} * r.pixel_height() * 4);
    // Cell size can differ with the font, so absolute numbers are checked just for cells of 10 by
    // 23 pixels: 100 times 10 and 30 times 23.
    if (r.cell_width() == 10 && r.cell_height() == 23) {
      EXPECT_EQ(r.pixel_width(), 1000u);
      EXPECT_EQ(r.pixel_height(), 690u);
    }
    EXPECT_EQ(emulator_size(*s.session).cols, 100);
    EXPECT_EQ(emulator_size(*s.session).rows, 30);
    EXPECT_TRUE(shell_sees_size(*s.session, 30, 100)) << screen_dump(*s.session);
  }
}

TEST(SessionResize, ASizeNoPartCanHoldIsRefusedAndLogged) {
  log::CaptureSink sink;
  ShellSession s = start_shell("/bin/sh");
  ASSERT_TRUE(s.session);
  // 65535 fits the 16-bit values the backend takes, yet that many columns and rows together are
  // refused; 70000 does not fit at all. A refusal has to come before any part is changed, so that
  // they still agree on 80 by 24.
  s.session->resize(65535, 65535);
  s.session->resize(70000, 24);
  EXPECT_EQ(s.session->renderer().pixel_width(), 80u * s.session->renderer().cell_width());
  EXPECT_TRUE(s.spy->resizes.empty());
  EXPECT_EQ(emulator_size(*s.session).cols, 80);
  const auto records = sink.records();
  ASSERT_EQ(records.size(), 2u);
  for (const auto& record : records)
    EXPECT_EQ(record.message.rfind("Failed to resize session: Invalid terminal size: ", 0), 0u) << record.message;
}

TEST(SessionResize, ABackendThatCannotResizeIsLoggedAndTheRestResizes) {
  log::CaptureSink sink;
  auto script = std::make_shared<FakeScript>();
  // The fake backend notes the call and reports this error, which the log then shows behind the
  // session's own prefix.
  script->resize_error = "Failed to set window size: Bad file descriptor (os error 9)";
  auto created = Session::create_with_backend(std::make_unique<FakeBackend>(script), 80, 24, 16.0f);
  ASSERT_TRUE(created.has_value()) << created.error();
  // A reference into created, which therefore has to live to the end of the test.
  Session& session = **created;
  session.resize(120, 40);
  EXPECT_EQ(session.renderer().pixel_width(), 120u * session.renderer().cell_width());
  EXPECT_EQ(session.renderer().pixel_height(), 40u * session.renderer().cell_height());
  EXPECT_EQ(emulator_size(session).cols, 120);
  EXPECT_EQ(emulator_size(session).rows, 40);
  ASSERT_EQ(script->resizes.size(), 1u);
  EXPECT_EQ(script->resizes[0], (std::pair<std::uint16_t, std::uint16_t>{120, 40}));
  const auto records = sink.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, log::Level::error);
  EXPECT_EQ(records[0].target, log::kTerminalTarget);
  EXPECT_EQ(records[0].message,
            "Failed to resize session: Failed to set window size: Bad file descriptor (os error 9)");
}

TEST(SessionScroll, TheViewIsClampedToTheHistory) {
  ShellSession s = start_shell("/bin/sh");
  ASSERT_TRUE(s.session);
  ASSERT_TRUE(wait_ready(*s.session)) << screen_dump(*s.session);
  // With no history, scrolling in either direction has to leave the view at offset 0.
  ASSERT_EQ(history_size(*s.session), 0);
  s.session->scroll(5);
  EXPECT_EQ(display_offset(*s.session), 0);
  s.session->scroll(-5);
  EXPECT_EQ(display_offset(*s.session), 0);

  send(*s.session, "i=0; while [ $i -lt 200 ]; do i=$((i+1)); echo row$i; done; printf 'DO%s\\n' NE\r");
  ASSERT_TRUE(poll_until(*s.session, [&] { return screen_contains(*s.session, "DONE"); }))
      << screen_dump(*s.session);
  const int history = history_size(*s.session);
  ASSERT_GT(history, 100);
  // A positive delta goes back into the history and a negative one towards the newest line; both
  // stop at the ends.
  s.session->scroll(100000);
  EXPECT_EQ(display_offset(*s.session), history);
  s.session->scroll(-3);
  EXPECT_EQ(display_offset(*s.session), history - 3);
  s.session->scroll(0);
  EXPECT_EQ(display_offset(*s.session), history - 3);
  s.session->scroll(-100000);
  EXPECT_EQ(display_offset(*s.session), 0);
  // The extreme values must clamp like the others. INT32_MIN has no positive counterpart in 32
  // bits, so it also covers a delta that cannot simply be negated.
  s.session->scroll(INT32_MAX);
  EXPECT_EQ(display_offset(*s.session), history);
  s.session->scroll(INT32_MIN);
  EXPECT_EQ(display_offset(*s.session), 0);
}

TEST(SessionScroll, AnEndedSessionStillScrollsAndRenders) {
  ShellSession s = start_shell("/bin/sh");
  ASSERT_TRUE(s.session);
  ASSERT_TRUE(wait_ready(*s.session)) << screen_dump(*s.session);
  // Sixty rows exceed the 24-row screen, so there is history left to scroll through after the
  // exit.
  send(*s.session, "i=0; while [ $i -lt 60 ]; do i=$((i+1)); echo row$i; done; exit\r");
  ASSERT_TRUE(poll_until(*s.session, [&] { return !s.session->alive(); })) << screen_dump(*s.session);
  const int history = history_size(*s.session);
  ASSERT_GT(history, 0);
  s.session->scroll(10);
  EXPECT_EQ(display_offset(*s.session), std::min(10, history));
  s.session->scroll(-100000);
  EXPECT_EQ(display_offset(*s.session), 0);
}

TEST(SessionRender, RenderReturnsTrueEveryTime) {
  ShellSession s = start_shell("/bin/sh");
  ASSERT_TRUE(s.session);
  ASSERT_TRUE(wait_ready(*s.session)) << screen_dump(*s.session);
  EXPECT_TRUE(s.session->render());
  EXPECT_FALSE(s.session->renderer().dirty());
  // Nothing has changed since the last render, yet the result is still true and the picture stays.
  EXPECT_TRUE(s.session->render());
  EXPECT_FALSE(all_zero(s.session->renderer().pixels()));
}

TEST(SessionRender, RenderAfterTheEndStillDrawsTheLastScreen) {
  ShellSession s = start_shell("/bin/sh");
  ASSERT_TRUE(s.session);
  ASSERT_TRUE(wait_ready(*s.session)) << screen_dump(*s.session);
  send(*s.session, "printf 'LAST%s\\n' SCREEN; exit\r");
  ASSERT_TRUE(poll_until(*s.session, [&] { return !s.session->alive(); })) << screen_dump(*s.session);
  EXPECT_TRUE(screen_contains(*s.session, "LASTSCREEN"));
  ASSERT_TRUE(s.session->render());
  const std::vector<std::uint8_t> last(s.session->renderer().pixels().begin(), s.session->renderer().pixels().end());
  EXPECT_FALSE(all_zero(last));
  // The resize works after the end too, and starting from blank pixels proves that the next render
  // really draws instead of leaving the old picture in place.
  s.session->resize(80, 24);  // wipes the picture
  ASSERT_TRUE(all_zero(s.session->renderer().pixels()));
  EXPECT_TRUE(s.session->render());
  // The same picture byte for byte, so the emulator kept its content through both the end of the
  // shell and the resize.
  EXPECT_TRUE(std::equal(last.begin(), last.end(), s.session->renderer().pixels().begin(),
                         s.session->renderer().pixels().end()));
}

}  // namespace
}  // namespace velmo::terminal
