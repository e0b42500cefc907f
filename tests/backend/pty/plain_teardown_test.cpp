// Destroying a plain backend ends its shell, reaps it and closes every descriptor.

#include "backend/pty/plain_backend.hpp"
#include "backend/pty/pty_test_support.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace velmo::backend {
namespace {

using namespace velmo::backend::testing;

bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builtins only past its start, so no grandchild inherits the ignored hang-up.
std::string hangup_proof_shell(const TempDir& dir) {
  return dir.write_file("ignores-hangup", "#!/bin/bash\ntrap '' HUP\necho trap-set\nwhile :; do read -r _; done\n");
}

TEST(PlainTeardown, HangsUpAndReapsARunningShell) {
  QuietZsh quiet_zsh;
  for (const std::string shell : {"/bin/bash", "/bin/zsh", "/bin/sh"}) {
    SCOPED_TRACE(shell);
    const int fds_before = count_open_descriptors();
    auto backend = start_plain(shell);
    ASSERT_TRUE(backend);
    ASSERT_TRUE(write_text(*backend, "echo \"ready-$((6*7))\"\n"));
    ASSERT_TRUE(read_until(*backend, "ready-42"));
    const pid_t pid = pid_of(*backend);
    backend.reset();
    EXPECT_FALSE(process_exists(pid));
    EXPECT_TRUE(has_no_children());
    EXPECT_EQ(count_open_descriptors(), fds_before);
  }
}

TEST(PlainTeardown, ShellThatIgnoresHangupIsKilledAfterTheGrace) {
  TempDir dir;
  auto backend = start_plain(hangup_proof_shell(dir));
  ASSERT_TRUE(backend);
  ASSERT_TRUE(read_until(*backend, "trap-set"));
  const pid_t pid = pid_of(*backend);

  const auto started = std::chrono::steady_clock::now();
  backend.reset();
  const auto took = std::chrono::steady_clock::now() - started;
  // It held out through the hang-up, and was ended instead of hanging this thread.
  EXPECT_GE(took, PtyChild::kHangupGrace - std::chrono::milliseconds(50));
  EXPECT_LT(took, kPatience);
  EXPECT_FALSE(process_exists(pid));
  EXPECT_TRUE(has_no_children());
}

// The shell and a child in its process group each note a hang-up in a file;
// the shell survives its own, so the child has time to show one sent to the
// whole group before the shell is killed.
TEST(PlainTeardown, HangupGoesToTheShellNotItsGroup) {
  TempDir dir;
  const std::string log = dir.path() + "/hangups";
  const std::string program = dir.write_file(
      "hangup-witness",
      "#!/bin/bash\n"
      "( trap 'echo child >> " + log + "; exit 0' HUP; while :; do sleep 0.05; done ) &\n"
      "trap 'echo shell >> " + log + "' HUP\n"
      "echo witness-ready\n"
      "while :; do sleep 0.05; done\n");
  auto backend = start_plain(program);
  ASSERT_TRUE(backend);
  ASSERT_TRUE(read_until(*backend, "witness-ready"));

  std::thread teardown([&backend] { backend.reset(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (file_text(log).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // A hang-up of the group would reach the child within one of its naps.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string during_grace = file_text(log);
  teardown.join();
  EXPECT_EQ(during_grace, "shell\n");
}

// A tracer that never waits holds the killed shell's exit from its parent, as
// the kernel holds a process stuck in an uninterruptible call: the teardown
// gives up after its bound instead of blocking the game.
TEST(PlainTeardown, KilledShellThatCannotBeReapedIsGivenUp) {
  TempDir dir;
  auto backend = start_plain(hangup_proof_shell(dir));
  ASSERT_TRUE(backend);
  ASSERT_TRUE(read_until(*backend, "trap-set"));
  const pid_t shell = pid_of(*backend);

  // The tracer holds on until `hold` closes, which also happens when this
  // process dies, so it never outlives the test.
  int ready[2], hold[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(hold), 0);
  const pid_t tracer = ::fork();
  ASSERT_GE(tracer, 0);
  if (tracer == 0) {
    ::close(hold[1]);
    const char ok = ::ptrace(PTRACE_SEIZE, shell, nullptr, nullptr) == 0 ? '1' : '0';
    (void)!::write(ready[1], &ok, 1);
    char byte;
    while (::read(hold[0], &byte, 1) != 0) {
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(hold[0]);
  char seized = '0';
  (void)!::read(ready[0], &seized, 1);
  ::close(ready[0]);
  auto release_tracer = [&] {
    ::close(hold[1]);
    ::waitpid(tracer, nullptr, 0);
  };
  if (seized != '1') {
    release_tracer();
    GTEST_SKIP() << "this system does not let a process trace its sibling";
  }

  const auto started = std::chrono::steady_clock::now();
  backend.reset();
  const auto took = std::chrono::steady_clock::now() - started;
  const auto bound = PtyChild::kHangupGrace + PtyChild::kKillGrace;
  EXPECT_GE(took, bound - std::chrono::milliseconds(50));
  EXPECT_LT(took, bound + std::chrono::seconds(2));

  // Once the tracer is gone the ended shell comes back to us; reap it here.
  release_tracer();
  int status = 0;
  EXPECT_EQ(::waitpid(shell, &status, 0), shell);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_TRUE(has_no_children());
}

TEST(PlainTeardown, ExitedShellStaysAZombieUntilTheBackendGoes) {
  auto backend = start_plain("/bin/sh");
  ASSERT_TRUE(backend);
  ASSERT_TRUE(write_text(*backend, "exit\n"));
  ASSERT_TRUE(read_until_end_of_stream(*backend));
  EXPECT_FALSE(has_no_children());  // ended, not yet reaped
  backend.reset();
  EXPECT_TRUE(has_no_children());
}

TEST(PlainTeardown, KilledBackendStillEndsItsShell) {
  auto backend = start_plain("/bin/sh");
  ASSERT_TRUE(backend);
  EXPECT_TRUE(backend->kill().has_value());
  const pid_t pid = pid_of(*backend);
  backend.reset();
  EXPECT_FALSE(process_exists(pid));
  EXPECT_TRUE(has_no_children());
}

TEST(PlainTeardown, ManyCyclesLeaveNoDescriptorChildOrZombie) {
  const int fds_before = count_open_descriptors();
  for (int cycle = 0; cycle < 200; ++cycle) {
    SCOPED_TRACE(cycle);
    auto backend = start_plain("/bin/sh");
    ASSERT_TRUE(backend);
    std::uint8_t buffer[256];
    (void)backend->read(buffer);
  }
  EXPECT_EQ(count_open_descriptors(), fds_before);
  EXPECT_TRUE(has_no_children());
}

}  // namespace
}  // namespace velmo::backend
