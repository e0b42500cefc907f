/*
 * Checks what one call of poll does: it discards events left from before, reads the backend at
 * most once, feeds the bytes to the emulator, and returns false once the stream has ended. Tests
 * with a real shell use a spy that records reads and writes. Those with a FakeScript queue exact
 * results: text is data, an empty string ends the stream, an error number fails the read, and an
 * empty list would block. Shell commands build their markers with printf, so the echoed command
 * line is not mistaken for the output being awaited.
 */
#include "terminal/session.hpp"

#include "log/capture_sink.hpp"
#include "terminal/fake_backend.hpp"
#include "terminal/shell_session.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace velmo::terminal {
namespace {

using namespace test_support;

std::unique_ptr<Session> fake_session(std::shared_ptr<FakeScript> script, std::int32_t cols = 80,
                                      std::int32_t rows = 24) {
  auto created = Session::create_with_backend(std::make_unique<FakeBackend>(std::move(script)), cols, rows, 16.0f);
  EXPECT_TRUE(created.has_value()) << created.error();
  return created ? std::move(*created) : nullptr;
}

TEST(SessionPoll, NothingWaitingReturnsTrueAndChangesNothing) {
  ShellSession s = start_shell("/bin/sh");
  ASSERT_TRUE(s.session);
  ASSERT_TRUE(wait_ready(*s.session)) << screen_dump(*s.session);
  // Drain until the shell has gone quiet.
  ASSERT_TRUE(poll_until(*s.session, [&] { return s.spy->last_read_would_block; }));
  const auto before = screen_lines(*s.session);
  const int reads = s.spy->read_calls;
  // The shell may still print something late, so the loop stops at the first poll that reads data
  // and compares the screen only when a poll read nothing.
  for (int i = 0; i < 20 && s.spy->last_read_would_block; ++i) {
    EXPECT_TRUE(s.session->poll());
    if (s.spy->last_read_would_block) {
      EXPECT_EQ(screen_lines(*s.session), before);
    }
  }
  EXPECT_GT(s.spy->read_calls, reads);
  EXPECT_TRUE(s.session->alive());
  EXPECT_TRUE(s.spy->written.find("READY") != std::string::npos);
}

TEST(SessionPoll, EachPollReadsAtMostOneBufferOnce) {
  ShellSession s = start_shell("/bin/sh");
  ASSERT_TRUE(s.session);
  ASSERT_TRUE(wait_ready(*s.session)) << screen_dump(*s.session);
  const int data_reads = s.spy->data_reads;
  const std::size_t read_so_far = s.spy->read_bytes.size();
  // 20,000 bytes of output, then a marker.
  send(*s.session, "head -c 20000 /dev/zero | tr '\\0' x; printf '\\nBIG%s\\n' END\r");
  ASSERT_TRUE(poll_until(*s.session, [&] { return screen_contains(*s.session, "BIGEND"); }))
      << screen_dump(*s.session);
  const std::string output = s.spy->read_bytes.substr(read_so_far);
  // At least, not exactly, because the echoed command holds an x of its own.
  EXPECT_GE(std::count(output.begin(), output.end(), 'x'), 20000);
  // Two buffers of 8192 hold 16,384 bytes, too few for 20,000, so at least three reads must return
  // data.
  EXPECT_GE(s.spy->data_reads - data_reads, 3);
  for (std::size_t size : s.spy->read_buffer_sizes) EXPECT_EQ(size, 8192u);
  for (const std::string& chunk : s.spy->chunks) EXPECT_LE(chunk.size(), 8192u);
  // It all reached the emulator: the x's fill the history and the screen.
  std::size_t shown = 0;
  for (const std::string& line : all_lines(*s.session))
    if (line.find_first_not_of('x') == std::string::npos) shown += line.size();
  // The 20,000 x's make 250 rows of 80. One row of slack allows for a row that also holds other
  // text and is therefore not counted.
  EXPECT_GE(shown, 20000u - 80u);
}

TEST(SessionPoll, ALocalShellThatExitsEndsTheSessionForGood) {
  for (const std::string& shell : kShells) {
    SCOPED_TRACE(shell);
    ShellSession s = start_shell(shell);
    ASSERT_TRUE(s.session);
    ASSERT_TRUE(wait_ready(*s.session)) << screen_dump(*s.session);
    send(*s.session, "exit\r");
    ASSERT_TRUE(poll_until(*s.session, [&] { return !s.session->alive(); })) << screen_dump(*s.session);
    EXPECT_TRUE(s.spy->saw_end_of_stream);
    EXPECT_FALSE(s.session->alive());
    // Ended for good: no later read.
    const int reads = s.spy->read_calls;
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(s.session->poll());
    EXPECT_EQ(s.spy->read_calls, reads);
  }
}

TEST(SessionPoll, EndOfStreamFromTheBackendEndsTheSession) {
  auto script = std::make_shared<FakeScript>();
  // The first poll shows "hello"; the second meets the end and returns false. Text queued after
  // that is not read, which leaves the read count at 2.
  script->reads = {std::string("hello"), std::string()};
  auto session = fake_session(script);
  ASSERT_TRUE(session);
  EXPECT_TRUE(session->poll());
  EXPECT_TRUE(screen_contains(*session, "hello"));
  EXPECT_FALSE(session->poll());
  EXPECT_FALSE(session->alive());
  script->reads = {std::string("more")};
  EXPECT_FALSE(session->poll());
  EXPECT_EQ(script->read_calls, 2);
  EXPECT_FALSE(screen_contains(*session, "more"));
}

TEST(SessionPoll, EventsWaitForTheNextPollAndAnEndedSessionTakesNone) {
  auto script = std::make_shared<FakeScript>();
  script->reads = {std::string("ring\a\a")};
  auto session = fake_session(script);
  ASSERT_TRUE(session);
  EXPECT_TRUE(session->poll());
  // The bells were reported while parsing; the next poll discards them.
  EXPECT_EQ(session->waiting_events(), 2u);
  EXPECT_TRUE(session->poll());
  EXPECT_EQ(session->waiting_events(), 0u);
  // Lines enough for a history, then the end of the stream.
  std::string lines;
  // Forty lines on a 24-row screen push some into the history; without one, the later scroll could
  // not move the view.
  for (int i = 0; i < 40; ++i) lines += "line\r\n";
  script->reads = {lines, std::string()};
  EXPECT_TRUE(session->poll());
  EXPECT_FALSE(session->poll());
  EXPECT_EQ(session->waiting_events(), 0u);
  // Scrolling reports a pointer-shape change; an ended session never takes it.
  session->scroll(5);
  const std::size_t waiting = session->waiting_events();
  EXPECT_GE(waiting, 1u);
  // The poll of an ended session returns false without discarding events, so the count stays as it
  // was.
  EXPECT_FALSE(session->poll());
  EXPECT_EQ(session->waiting_events(), waiting);
}

TEST(SessionPoll, AReadErrorIsLoggedAndTheSessionGoesOn) {
  log::CaptureSink sink;
  auto script = std::make_shared<FakeScript>();
  // The number makes the first read fail with EIO; the text behind it shows that the next poll
  // reads on as usual.
  script->reads = {EIO, std::string("after")};
  auto session = fake_session(script);
  ASSERT_TRUE(session);
  EXPECT_TRUE(session->poll());
  EXPECT_TRUE(session->alive());
  const auto records = sink.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, log::Level::error);
  EXPECT_EQ(records[0].target, log::kTerminalTarget);
  EXPECT_EQ(records[0].message, "Session read error: Input/output error (os error 5)");
  EXPECT_TRUE(session->poll());
  EXPECT_TRUE(screen_contains(*session, "after"));
  // Would-block is not an error.
  EXPECT_TRUE(session->poll());
  // The script was used up before the last poll, so that poll found nothing to read and must not
  // have added a second record.
  EXPECT_EQ(sink.records().size(), 1u);
}

TEST(SessionPoll, AUtf8CharacterSplitAcrossReadsIsShownWhole) {
  ShellSession s = start_shell("/bin/sh");
  ASSERT_TRUE(s.session);
  ASSERT_TRUE(wait_ready(*s.session)) << screen_dump(*s.session);
  // "é" is \303\251; the shell writes its two bytes a second apart.
  send(*s.session, "printf 'S%s\\303' PLIT; sleep 1; printf '\\251T\\n'\r");
  ASSERT_TRUE(poll_until(*s.session, [&] { return screen_contains(*s.session, "SPLITéT"); }))
      << screen_dump(*s.session);
  // The two bytes came in different reads.
  int first = -1, second = -1;
  // Minus one means not found. Equal indexes would mean that one read brought both bytes, hence
  // the strict comparison below. The echoed command spells the escapes as text, so only real
  // output matches these bytes.
  for (std::size_t i = 0; i < s.spy->chunks.size(); ++i) {
    if (s.spy->chunks[i].find("SPLIT\303") != std::string::npos) first = static_cast<int>(i);
    if (s.spy->chunks[i].find("\251T") != std::string::npos) second = static_cast<int>(i);
  }
  EXPECT_GE(first, 0);
  EXPECT_GT(second, first);
}

TEST(SessionPoll, AUtf8CharacterSplitAtEveryByteIsShownWhole) {
  auto script = std::make_shared<FakeScript>();
  // The bytes f0 9f 98 80 of one character come in four reads, so the unfinished sequence has to
  // survive three poll boundaries before the last byte completes it.
  script->reads = {std::string("<\xf0"), std::string("\x9f"), std::string("\x98"), std::string("\x80>")};
  auto session = fake_session(script);
  ASSERT_TRUE(session);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(session->poll());
  EXPECT_TRUE(screen_contains(*session, "<\xf0\x9f\x98\x80")) << screen_dump(*session);
}

TEST(SessionPoll, QueriesFromTheShellAreNeverAnswered) {
  for (const std::string& shell : kShells) {
    SCOPED_TRACE(shell);
    ShellSession s = start_shell(shell);
    ASSERT_TRUE(s.session);
    ASSERT_TRUE(wait_ready(*s.session)) << screen_dump(*s.session);
    // Device attributes, cursor position and device status queries, then
    // whatever arrives on the shell's input within three seconds.
    const std::string command =
        "stty -echo -icanon min 0 time 30; printf '\\033[c\\033[6n\\033[5n\\033[>c'; "
        "printf 'R[%s]\\n' \"$(dd bs=64 count=1 2>/dev/null | od -An -tx1 | tr -d ' \\n')\"; stty sane\r";
    const std::size_t written_before = s.spy->written.size();
    send(*s.session, command);
    // With min 0 and time 30, dd gives up after three seconds without input and the brackets stay
    // empty. An answer would begin with the escape byte, which od shows as 1b, so "R[1" ends the
    // wait too and lets the check below fail clearly instead of timing out.
    ASSERT_TRUE(poll_until(*s.session, [&] { return screen_contains(*s.session, "R[]") ||
                                                    screen_contains(*s.session, "R[1"); }))
        << screen_dump(*s.session);
    EXPECT_TRUE(screen_contains(*s.session, "R[]")) << screen_dump(*s.session);
    // Nothing but the command went to the shell.
    EXPECT_EQ(escaped(s.spy->written.substr(written_before)), escaped(command));
    EXPECT_TRUE(s.session->alive());
  }
}

TEST(SessionPoll, TitleAndBellChangeNothing) {
  ShellSession s = start_shell("/bin/sh");
  ASSERT_TRUE(s.session);
  ASSERT_TRUE(wait_ready(*s.session)) << screen_dump(*s.session);
  const std::size_t written_before = s.spy->written.size();
  // The first 007 closes the first title sequence, the second rings the bell, and the third closes
  // the second title. The echoed command does not contain TITLE in one piece, so finding it on the
  // screen would mean that a title was printed as text.
  const std::string command = "printf '\\033]0;T%sE\\007\\007\\033]2;T%sE\\007M%sK\\n' ITL ITL AR\r";
  send(*s.session, command);
  ASSERT_TRUE(poll_until(*s.session, [&] { return screen_contains(*s.session, "MARK"); }))
      << screen_dump(*s.session);
  EXPECT_FALSE(screen_contains(*s.session, "TITLE")) << screen_dump(*s.session);
  EXPECT_EQ(escaped(s.spy->written.substr(written_before)), escaped(command));
  EXPECT_TRUE(s.session->alive());
  EXPECT_TRUE(s.session->cursor_visible());
  EXPECT_TRUE(s.session->render());
}

TEST(SessionPoll, AHeldSynchronizedUpdateLandsWholeWhenItEnds) {
  ShellSession s = start_shell("/bin/sh");
  ASSERT_TRUE(s.session);
  ASSERT_TRUE(wait_ready(*s.session)) << screen_dump(*s.session);
  // The update begins, then the shell waits for a line from us before
  // ending it.
  send(*s.session, "printf '\\033[?2026hH%sD' ELD; read line; printf '[%s]X\\033[?2026l\\n' \"$line\"\r");
  // The raw bytes are searched because the held text must not be on the screen yet. The echoed
  // command spells the escape as text, so this matches only once the shell has really begun the
  // update.
  ASSERT_TRUE(poll_until(*s.session, [&] { return s.spy->read_bytes.find("\x1b[?2026hHELD") != std::string::npos; }))
      << screen_dump(*s.session);
  // Two hundred polls at least 1 ms apart: neither empty reads nor this much time may release the
  // text.
  for (int i = 0; i < 200; ++i) {
    EXPECT_TRUE(s.session->poll());
    ASSERT_FALSE(screen_contains(*s.session, "HELD")) << "poll " << i << "\n" << screen_dump(*s.session);
    std::this_thread::sleep_for(1ms);
  }
  send(*s.session, "go\r");
  bool landed_whole = false;
  ASSERT_TRUE(poll_until(*s.session, [&] {
    if (!screen_contains(*s.session, "HELD")) return false;
    // Noted at the first poll that shows HELD, since a partial update could be complete a moment
    // later. Returning true in both cases lets the expectation below report a partial landing
    // instead of a timeout.
    landed_whole = screen_contains(*s.session, "[go]X");
    return true;
  })) << screen_dump(*s.session) << "read: " << escaped(s.spy->read_bytes.substr(s.spy->read_bytes.size() - std::min<std::size_t>(s.spy->read_bytes.size(), 200)));
  EXPECT_TRUE(landed_whole) << screen_dump(*s.session);
}

TEST(SessionPoll, AHeldUpdateStaysHeldAcrossPollsWithAFakeStream) {
  auto script = std::make_shared<FakeScript>();
  script->reads = {std::string("\x1b[?2026hone ")};
  auto session = fake_session(script);
  ASSERT_TRUE(session);
  EXPECT_TRUE(session->poll());
  EXPECT_FALSE(screen_contains(*session, "one"));
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(session->poll());  // would-block polls in between
  // Data that comes during the hold is held as well: "two" stays hidden, and the read carrying the
  // end sequence brings out all three words together.
  script->reads = {std::string("two "), std::string("three\x1b[?2026l")};
  EXPECT_TRUE(session->poll());
  EXPECT_FALSE(screen_contains(*session, "one"));
  EXPECT_TRUE(session->poll());
  EXPECT_TRUE(screen_contains(*session, "one two three")) << screen_dump(*session);
}

}  // namespace
}  // namespace velmo::terminal
