/*
 * Follows input from Session::write to the backend. What the backend takes goes out at once, what
 * it has no room for waits in order, and a later poll or write sends the waiting bytes ahead of
 * newer ones. Input is lost in two cases, a full queue and a failed write, and both must show up
 * in the log, which a CaptureSink collects. Real shells cover the ended session and a large paste;
 * the other tests steer a FakeBackend through its script, changing write_room and write_errno
 * between calls.
 */
#include "terminal/session.hpp"

#include "log/capture_sink.hpp"
#include "terminal/fake_backend.hpp"
#include "terminal/pending_input.hpp"
#include "terminal/shell_session.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace velmo::terminal {
namespace {

using namespace test_support;

// Callers keep their own pointer to the script, to steer the backend and read what it took. A
// failed creation is recorded here and returned as null, which callers must check before use.
std::unique_ptr<Session> fake_session(std::shared_ptr<FakeScript> script) {
  auto created = Session::create_with_backend(std::make_unique<FakeBackend>(std::move(script)), 80, 24, 16.0f);
  EXPECT_TRUE(created.has_value()) << created.error();
  return created ? std::move(*created) : nullptr;
}

// A view, not a copy: the text must outlive the call it is passed to.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(SessionWrite, AWriteToAnEndedSessionDoesNothing) {
  ShellSession s = start_shell("/bin/sh");
  ASSERT_TRUE(s.session);
  ASSERT_TRUE(wait_ready(*s.session)) << screen_dump(*s.session);
  send(*s.session, "exit\r");
  ASSERT_TRUE(poll_until(*s.session, [&] { return !s.session->alive(); })) << screen_dump(*s.session);
  // Counted once the session has ended, so a write that still reached the backend would raise it.
  // The empty write below is held to the same rule.
  const int writes = s.spy->write_calls;
  send(*s.session, "echo too late\r");
  send(*s.session, "");
  EXPECT_EQ(s.spy->write_calls, writes);
  EXPECT_EQ(s.session->pending_input(), 0u);
}

TEST(SessionWrite, AnEmptyWriteReachesTheBackendAndShowsTheCursor) {
  auto script = std::make_shared<FakeScript>();
  auto session = fake_session(script);
  ASSERT_TRUE(session);
  session->write({});
  EXPECT_EQ(script->write_calls, 1);
  EXPECT_TRUE(script->written.empty());
  EXPECT_TRUE(session->cursor_visible());
}

TEST(SessionWrite, APasteIntoCatArrivesWholeAndInOrder) {
  for (const std::string& shell : kShells) {
    SCOPED_TRACE(shell);
    // mkdtemp replaces the X's in place, so this has to be a writable array.
    char dir[] = "/tmp/velmo-paste-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/pasted";
    ShellSession s = start_shell(shell);
    ASSERT_TRUE(s.session);
    ASSERT_TRUE(wait_ready(*s.session)) << screen_dump(*s.session);
    send(*s.session, "stty -echo; cat > " + file + "\r");
    // The shell creates the file when it starts cat, after stty has finished, so echo is already
    // off when the paste begins.
    ASSERT_TRUE(poll_until(*s.session, [&] { return ::access(file.c_str(), F_OK) == 0; }));

    // 1 MB of numbered lines, short enough for the terminal's line buffer and
    // far more than the terminal's buffers hold, even while cat drains them.
    std::string paste;
    for (int i = 0; paste.size() < 1'000'000; ++i) {
      std::ostringstream line;
      line << "line " << i << ' ' << std::string(static_cast<std::size_t>(60 + i % 30), static_cast<char>('a' + i % 26))
           << '\n';
      paste += line.str();
    }
    log::CaptureSink sink;
    send(*s.session, paste);
    // The terminal cannot take it all at once: the rest waits in order.
    EXPECT_GT(s.session->pending_input(), 0u);
    struct stat st {};
    // An empty queue is not enough, since bytes may still be in the terminal's buffers or in cat;
    // the file's size tells when they have arrived. A file that grew too long also ends the wait
    // and fails the comparison below.
    ASSERT_TRUE(poll_until(*s.session, [&] {
      return s.session->pending_input() == 0 && ::stat(file.c_str(), &st) == 0 &&
             static_cast<std::size_t>(st.st_size) >= paste.size();
    })) << "pending " << s.session->pending_input() << ", file " << st.st_size << " of " << paste.size();
    // The terminal takes this byte as end of input only at the start of a line, which holds
    // because the paste ends in a newline.
    send(*s.session, "\x04");  // end of input for cat
    std::ifstream in(file, std::ios::binary);
    const std::string arrived((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(arrived.size(), paste.size());
    // Compared inside EXPECT_TRUE so that a failure does not print two texts of a megabyte each.
    EXPECT_TRUE(arrived == paste) << "the paste arrived altered";
    EXPECT_EQ(s.spy->written.substr(s.spy->written.size() - 1), "\x04");
    EXPECT_TRUE(sink.records().empty()) << sink.records().front().message;
    Session::destroy(std::move(s.session));
    ::unlink(file.c_str());
    ::rmdir(dir);
  }
}

TEST(SessionWrite, BytesABackendHasNoRoomForAreSentFirstLater) {
  log::CaptureSink sink;
  auto script = std::make_shared<FakeScript>();
  auto session = fake_session(script);
  ASSERT_TRUE(session);
  // Of the ten bytes "0123" is taken and six wait. The room is then used up and stays at 0 until
  // the test sets it again.
  script->write_room = 4;
  session->write(bytes_of("0123456789"));
  EXPECT_EQ(script->written, "0123");
  EXPECT_EQ(session->pending_input(), 6u);
  EXPECT_TRUE(session->cursor_visible());
  // Still no room: newer input queues behind the older.
  session->write(bytes_of("ab"));
  EXPECT_EQ(script->written, "0123");
  EXPECT_EQ(session->pending_input(), 8u);
  // Room for part of it: a poll sends what fits, before it reads.
  script->write_room = 3;
  script->reads = {std::string("out")};
  EXPECT_TRUE(session->poll());
  EXPECT_EQ(script->written, "0123456");
  // "456" went out of the eight waiting bytes, which leaves "789ab".
  EXPECT_EQ(session->pending_input(), 5u);
  script->write_room = -1;
  EXPECT_TRUE(session->poll());
  EXPECT_EQ(script->written, "0123456789ab");
  EXPECT_EQ(session->pending_input(), 0u);
  session->write(bytes_of("cd"));
  EXPECT_EQ(script->written, "0123456789abcd");
  // Nothing was lost, so nothing was reported.
  EXPECT_TRUE(sink.records().empty());
}

// A stalled shell: input waits up to the bound; a run of bytes that does
// not fit is dropped whole, never cut, and that is logged.
TEST(SessionWrite, InputBeyondTheBoundIsDroppedWholeAndThatIsLogged) {
  log::CaptureSink sink;
  auto script = std::make_shared<FakeScript>();
  auto session = fake_session(script);
  ASSERT_TRUE(session);
  // With room 0 a write takes nothing and reports would-block, so all input has to queue.
  script->write_room = 0;
  std::string paste(10 << 20, '\0');
  for (std::size_t i = 0; i < paste.size(); ++i) paste[i] = static_cast<char>('a' + i % 26);
  session->write(bytes_of(paste));
  EXPECT_EQ(session->pending_input(), paste.size()) << "a 10 MiB paste waits whole";
  // Leaves exactly two bytes free: "more" is refused, yet "ok" still fits after it, so one refusal
  // does not close the queue.
  const std::string filler(PendingInput::kCapacity - paste.size() - 2, '.');
  session->write(bytes_of(filler));
  session->write(bytes_of("more"));
  EXPECT_EQ(session->pending_input(), PendingInput::kCapacity - 2) << "four bytes do not fit: none is kept";
  session->write(bytes_of("ok"));
  EXPECT_EQ(session->pending_input(), PendingInput::kCapacity);
  const std::string too_big(PendingInput::kCapacity + 1, 'z');
  // The backend has room again, so this write sends the waiting bytes even though its own are
  // dropped.
  script->write_room = -1;
  session->write(bytes_of(too_big));  // more than the queue could ever hold: nothing of it goes
  EXPECT_EQ(session->pending_input(), 0u);
  const auto records = sink.records();
  // One record for each dropped write, "more" and too_big; input that merely waited is not
  // reported.
  ASSERT_EQ(records.size(), 2u);
  for (const auto& record : records) {
    EXPECT_EQ(record.level, log::Level::error);
    EXPECT_EQ(record.target, log::kTerminalTarget);
    EXPECT_EQ(record.message.rfind("Failed to write to session: input queue full", 0), 0u) << record.message;
  }
  EXPECT_NE(records[0].message.find("; 4 bytes dropped"), std::string::npos) << records[0].message;
  EXPECT_NE(records[1].message.find("; " + std::to_string(too_big.size()) + " bytes dropped"), std::string::npos)
      << records[1].message;
  // Whole and in order, with no trace of either dropped write between the parts.
  EXPECT_TRUE(script->written == paste + filler + "ok");
}

TEST(SessionWrite, AFailedWriteIsLoggedAndTheSessionGoesOn) {
  log::CaptureSink sink;
  auto script = std::make_shared<FakeScript>();
  auto session = fake_session(script);
  ASSERT_TRUE(session);
  // Fails each write that is not empty until it is set back to 0.
  script->write_errno = EPIPE;
  session->write(bytes_of("lost"));
  EXPECT_TRUE(session->alive());
  EXPECT_TRUE(session->cursor_visible());
  EXPECT_EQ(session->pending_input(), 0u);
  ASSERT_EQ(sink.records().size(), 1u);
  EXPECT_EQ(sink.records()[0].message, "Failed to write to session: Broken pipe (os error 32)");

  // A broken stream while older input waits: that input is reported, not kept.
  sink.clear();
  script->write_errno = 0;
  script->write_room = 2;
  session->write(bytes_of("waiting"));
  // "wa" fitted into the room of 2, so five of the seven bytes wait.
  EXPECT_EQ(session->pending_input(), 5u);
  script->write_errno = EIO;
  // poll meets the error while sending the older input and still returns true: a failed write does
  // not end the session.
  EXPECT_TRUE(session->poll());
  EXPECT_EQ(session->pending_input(), 0u);
  ASSERT_EQ(sink.records().size(), 1u);
  EXPECT_EQ(sink.records()[0].message, "Failed to write to session: Input/output error (os error 5)");
}

}  // namespace
}  // namespace velmo::terminal
