// Destroying a plain backend ends its shell, reaps it and closes every descriptor.

#include "backend/pty/plain_backend.hpp"
#include "backend/pty/pty_test_support.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <string>

namespace velmo::backend {
namespace {

using namespace velmo::backend::testing;

bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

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
  // Builtins only, so no grandchild inherits the ignored hang-up.
  const std::string program =
      dir.write_file("ignores-hangup", "#!/bin/bash\ntrap '' HUP\necho trap-set\nwhile :; do read -r _; done\n");
  auto backend = start_plain(program);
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
