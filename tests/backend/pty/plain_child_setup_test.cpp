// How the child is set up before its program starts: its session, its
// controlling terminal, its descriptors and its signal state.

#include "backend/pty/plain_backend.hpp"
#include "backend/pty/pty_test_support.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <optional>
#include <set>
#include <string>

namespace velmo::backend {
namespace {

using namespace velmo::backend::testing;

std::set<int> open_descriptor_set() {
  std::set<int> fds;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return fds;
  while (const dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') fds.insert(std::atoi(entry->d_name));
  fds.erase(dirfd(dir));
  closedir(dir);
  return fds;
}

TEST(PlainChildSetup, ProgramSeesOnlyItsTerminalAsSessionLeader) {
  const int fds_before = count_open_descriptors();
  auto backend = start_plain(kProbe);
  ASSERT_TRUE(backend);
  auto report = next_probe_report(*backend);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->fields["fds"], "0 1 2");
  EXPECT_EQ(report->fields["session_leader"], "1");
  EXPECT_EQ(report->fields["controlling_tty"], "1");
  EXPECT_EQ(report->fields["foreground"], "1");
  // The host holds the master only: the slave went to the child alone.
  EXPECT_EQ(count_open_descriptors(), fds_before + 1);
}

TEST(PlainChildSetup, TerminalTakesUtf8Input) {
  auto backend = start_plain(kProbe);
  ASSERT_TRUE(backend);
  auto report = next_probe_report(*backend);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->fields["iutf8"], "1");
}

TEST(PlainChildSetup, HostDescriptorsStayOutOfTheChild) {
  // Not close-on-exec on purpose: the child must still see only its terminal.
  const int inheritable = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(inheritable, 0);
  const std::set<int> before = open_descriptor_set();
  {
    auto backend = start_plain(kProbe);
    ASSERT_TRUE(backend);
    auto report = next_probe_report(*backend);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->fields["fds"], "0 1 2");
    // Whatever the backend holds in the host closes on exec.
    for (int fd : open_descriptor_set()) {
      if (before.contains(fd)) continue;
      SCOPED_TRACE(fd);
      EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    }
  }
  ::close(inheritable);
}

TEST(PlainChildSetup, ChildStartsWithDefaultSignalsAndAnEmptyMask) {
  const int reset[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM};
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  struct sigaction saved[std::size(reset)];
  for (std::size_t i = 0; i < std::size(reset); ++i) ::sigaction(reset[i], &ignore, &saved[i]);
  sigset_t blocked, old_mask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  sigaddset(&blocked, SIGWINCH);
  ::pthread_sigmask(SIG_BLOCK, &blocked, &old_mask);

  std::optional<ProbeReport> report;
  sigset_t host_mask_after;
  {
    auto backend = start_plain(kProbe);
    ::pthread_sigmask(SIG_BLOCK, nullptr, &host_mask_after);
    if (backend) report = next_probe_report(*backend);
  }
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  for (std::size_t i = 0; i < std::size(reset); ++i) ::sigaction(reset[i], &saved[i], nullptr);

  ASSERT_TRUE(report);
  const unsigned long long ignored = std::stoull(report->fields["sigign"], nullptr, 16);
  for (int sig : reset) {
    SCOPED_TRACE(sig);
    EXPECT_EQ(ignored & (1ULL << (sig - 1)), 0u);
  }
  EXPECT_EQ(std::stoull(report->fields["sigblk"], nullptr, 16), 0u);
  // Signals are blocked in the calling thread only while the child starts.
  for (int sig = 1; sig < SIGRTMIN; ++sig) {
    SCOPED_TRACE(sig);
    EXPECT_EQ(sigismember(&host_mask_after, sig), sig == SIGUSR1 || sig == SIGWINCH);
  }
}

}  // namespace
}  // namespace velmo::backend
