// Reads, writes, kill and end of stream of the plain backend against real programs.

#include "backend/pty/plain_backend.hpp"
#include "backend/pty/pty_test_support.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>
#include <vector>

namespace velmo::backend {
namespace {

using namespace velmo::backend::testing;

// A program that prints nothing and never reads its terminal.
std::string silent_program(const TempDir& dir) {
  return dir.write_file("silent", "#!/bin/sh\nexec sleep 1000\n");
}

// Raw mode first, so the line discipline neither echoes nor discards input
// and the terminal's input queue really fills up.
std::string raw_non_reader(const TempDir& dir) {
  return dir.write_file("raw-non-reader", "#!/bin/sh\nstty raw -echo\necho raw-ready\nexec sleep 1000\n");
}

TEST(PlainRead, NothingToReadIsWouldBlockAndStaysAlive) {
  TempDir dir;
  auto backend = start_plain(silent_program(dir));
  ASSERT_TRUE(backend);
  std::uint8_t buffer[64];
  for (int i = 0; i < 3; ++i) {
    auto n = backend->read(buffer);
    ASSERT_FALSE(n.has_value()) << "read " << *n << " bytes: " << escaped({reinterpret_cast<char*>(buffer), *n});
    EXPECT_TRUE(n.error().would_block()) << n.error().message();
    EXPECT_EQ(n.error().os_error, EAGAIN);
    EXPECT_TRUE(backend->is_alive());
  }
}

// Whoever clears O_NONBLOCK on the master, the next read still does not wait.
TEST(PlainRead, EveryReadMakesTheMasterNonBlocking) {
  TempDir dir;
  // Output only after a second: a read that waited would return it instead of would-block.
  auto backend = start_plain(dir.write_file("late", "#!/bin/sh\nsleep 1\necho late\nexec sleep 1000\n"));
  ASSERT_TRUE(backend);
  const int master = master_of(*backend);
  const int flags = ::fcntl(master, F_GETFL);
  ASSERT_NE(flags & O_NONBLOCK, 0) << "handed over non-blocking";
  ASSERT_EQ(::fcntl(master, F_SETFL, flags & ~O_NONBLOCK), 0);

  std::uint8_t buffer[64];
  const auto started = std::chrono::steady_clock::now();
  auto n = backend->read(buffer);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(n.has_value()) << "read " << *n << " bytes after waiting";
  EXPECT_TRUE(n.error().would_block()) << n.error().message();
  EXPECT_LT(took, std::chrono::milliseconds(500));
  EXPECT_NE(::fcntl(master, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_TRUE(backend->is_alive());
}

TEST(PlainRead, ReadsAtMostTheBufferLength) {
  auto backend = start_plain(kProbe);
  ASSERT_TRUE(backend);
  // The probe's report is far longer than the buffer.
  std::uint8_t buffer[3];
  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (output.find("PROBE-END") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    auto n = backend->read(buffer);
    if (!n) {
      ASSERT_TRUE(n.error().would_block()) << n.error().message();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    ASSERT_GT(*n, 0u);
    ASSERT_LE(*n, sizeof buffer);
    output.append(reinterpret_cast<const char*>(buffer), *n);
  }
  EXPECT_TRUE(parse_probe_report(output).has_value()) << escaped(output);
}

TEST(PlainRead, EndOfStreamAfterTheShellExits) {
  QuietZsh quiet_zsh;
  for (const std::string shell : {"/bin/bash", "/bin/zsh", "/bin/sh"}) {
    SCOPED_TRACE(shell);
    auto backend = start_plain(shell);
    ASSERT_TRUE(backend);
    ASSERT_TRUE(write_text(*backend, "exit\n"));
    ASSERT_TRUE(read_until_end_of_stream(*backend));
    EXPECT_FALSE(backend->is_alive());
    // A later read reads again and reports what the terminal gives: still the end.
    std::uint8_t buffer[64];
    auto again = backend->read(buffer);
    ASSERT_TRUE(again.has_value()) << again.error().message();
    EXPECT_EQ(*again, 0u);
    EXPECT_FALSE(backend->is_alive());
  }
}

TEST(PlainRead, ProgramThatExitsAtOnceEndsTheStream) {
  auto backend = start_plain("/bin/true");
  ASSERT_TRUE(backend);
  EXPECT_TRUE(read_until_end_of_stream(*backend));
  EXPECT_FALSE(backend->is_alive());
}

TEST(PlainWrite, EmptyWriteSucceedsWithoutTouchingTheTerminal) {
  TempDir dir;
  auto backend = start_plain(raw_non_reader(dir));
  ASSERT_TRUE(backend);
  ASSERT_TRUE(read_until(*backend, "raw-ready"));
  // Fill the queue: a real write now meets would-block, an empty one does not.
  const std::vector<std::uint8_t> block(1 << 20, 'x');
  ASSERT_FALSE(backend->write(block).has_value());
  EXPECT_TRUE(backend->write({}).has_value());
  EXPECT_TRUE(backend->is_alive());
}

TEST(PlainWrite, EmptyWriteSucceedsAfterTheShellHasGone) {
  auto backend = start_plain("/bin/true");
  ASSERT_TRUE(backend);
  ASSERT_TRUE(read_until_end_of_stream(*backend));
  EXPECT_TRUE(backend->write({}).has_value());
}

TEST(PlainWrite, FullQueueStopsWithWouldBlockAndCountsWhatWentOut) {
  TempDir dir;
  auto backend = start_plain(raw_non_reader(dir));
  ASSERT_TRUE(backend);
  ASSERT_TRUE(read_until(*backend, "raw-ready"));
  const std::vector<std::uint8_t> block(1 << 20, 'x');
  auto result = backend->write(block);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().would_block()) << result.error().message();
  EXPECT_GT(result.error().bytes_written, 0u);
  EXPECT_LT(result.error().bytes_written, block.size());
  EXPECT_TRUE(backend->is_alive());

}

TEST(PlainWrite, BytesReachTheShell) {
  auto backend = start_plain("/bin/sh");
  ASSERT_TRUE(backend);
  ASSERT_TRUE(write_text(*backend, "printf 'got-%s\\n' \"$((7*6))\"\n"));
  EXPECT_TRUE(read_until(*backend, "got-42"));
  EXPECT_TRUE(backend->is_alive());
}

TEST(PlainKill, ClearsAliveButTheShellKeepsRunning) {
  auto backend = start_plain(kProbe);
  ASSERT_TRUE(backend);
  ASSERT_TRUE(read_until(*backend, "PROBE-END"));
  const pid_t pid = pid_of(*backend);

  EXPECT_TRUE(backend->kill().has_value());
  EXPECT_FALSE(backend->is_alive());
  EXPECT_EQ(::kill(pid, 0), 0) << "the shell must still run";

  ASSERT_TRUE(write_text(*backend, "r"));
  EXPECT_TRUE(next_probe_report(*backend));
  EXPECT_TRUE(backend->kill().has_value());
  EXPECT_FALSE(backend->is_alive());
}

}  // namespace
}  // namespace velmo::backend
