// The environment a shell on the plain backend starts with, as the shell sees it.

#include "backend/pty/plain_backend.hpp"
#include "backend/pty/pty_environment.hpp"
#include "backend/pty/pty_test_support.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace velmo::backend {
namespace {

using namespace velmo::backend::testing;

struct PasswordUser {
  std::string name;
  std::string home;
};

// Copies the strings at once, because getpwuid returns storage that a later call may overwrite.
// Without an entry the name is empty, which the caller checks before relying on it.
PasswordUser password_user() {
  const passwd* pw = ::getpwuid(::getuid());
  return pw != nullptr ? PasswordUser{pw->pw_name, pw->pw_dir} : PasswordUser{};
}

// The child takes its environment from this process when it starts, so callers set their overrides
// before this call and keep them in scope during it. An empty result means no start or no report.
std::optional<ProbeReport> probe_environment() {
  auto backend = start_plain(kProbe);
  if (!backend) return std::nullopt;
  return next_probe_report(*backend);
}

// Keeps a variable that is absent (nullopt) apart from one that is set to an empty string.
std::optional<std::string> value_of(const ProbeReport& report, const std::string& name) {
  const auto it = report.environment.find(name);
  if (it == report.environment.end()) return std::nullopt;
  return it->second;
}

// The host values differ from the ones expected for the terminal variables, so a value that was
// merely inherited would show: TERM goes in as "dumb" and must come out as "xterm-256color".
TEST(PlainEnvironment, TerminalVariablesAreSetAndHostTokensRemoved) {
  ScopedEnvironment term("TERM", "dumb");
  ScopedEnvironment colorterm("COLORTERM", "24bit");
  ScopedEnvironment windowid("WINDOWID", "1234");
  ScopedEnvironment token("XDG_ACTIVATION_TOKEN", "token-of-the-host");
  ScopedEnvironment startup("DESKTOP_STARTUP_ID", "startup-of-the-host");
  ScopedEnvironment shell("SHELL", "/bin/sh");
  ScopedEnvironment user("USER", "velmo-user");
  ScopedEnvironment home("HOME", "/home/velmo-user");
  ScopedEnvironment other("VELMO_PASSES_THROUGH", "a value with = and spaces");

  auto report = probe_environment();
  ASSERT_TRUE(report);
  EXPECT_EQ(value_of(*report, "TERM"), "xterm-256color");
  EXPECT_EQ(value_of(*report, "COLORTERM"), "truecolor");
  EXPECT_EQ(value_of(*report, "WINDOWID"), "0");
  EXPECT_EQ(value_of(*report, std::string(kSpawnerWindowIdVariable)), "0");
  EXPECT_EQ(value_of(*report, "XDG_ACTIVATION_TOKEN"), std::nullopt);
  EXPECT_EQ(value_of(*report, "DESKTOP_STARTUP_ID"), std::nullopt);
  // SHELL is the host's, not the program that was started.
  EXPECT_EQ(value_of(*report, "SHELL"), "/bin/sh");
  EXPECT_EQ(value_of(*report, "USER"), "velmo-user");
  EXPECT_EQ(value_of(*report, "HOME"), "/home/velmo-user");
  EXPECT_EQ(value_of(*report, "VELMO_PASSES_THROUGH"), "a value with = and spaces");
  EXPECT_EQ(value_of(*report, "PATH"), std::getenv("PATH"));
}

TEST(PlainEnvironment, UserAndHomeComeFromThePasswordEntryWhenMissingOrNotUtf8) {
  const PasswordUser pw = password_user();
  ASSERT_FALSE(pw.name.empty()) << "this test needs a password entry for the real user id";
  struct Row {
    const char* label;
    std::optional<std::string> user;
    std::optional<std::string> home;
    std::string expected_user;
    std::string expected_home;
  };
  // USER and HOME fall back separately, so one bad value leaves the other alone. The byte ff never
  // occurs in UTF-8, and c3 must be followed by a continuation byte, which 28 is not. An empty
  // string is valid text and is kept.
  const Row rows[] = {
      {.label = "both unset", .user = std::nullopt, .home = std::nullopt,
       .expected_user = pw.name, .expected_home = pw.home},
      {.label = "user set", .user = "velmo-user", .home = std::nullopt,
       .expected_user = "velmo-user", .expected_home = pw.home},
      {.label = "home set", .user = std::nullopt, .home = "/velmo/home",
       .expected_user = pw.name, .expected_home = "/velmo/home"},
      {.label = "user not UTF-8", .user = "velmo-\xff", .home = "/velmo/home",
       .expected_user = pw.name, .expected_home = "/velmo/home"},
      {.label = "home not UTF-8", .user = "velmo-user", .home = "/velmo/\xc3\x28",
       .expected_user = "velmo-user", .expected_home = pw.home},
      {.label = "empty values are set values", .user = "", .home = "",
       .expected_user = "", .expected_home = ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ScopedEnvironment user("USER", row.user);
    ScopedEnvironment home("HOME", row.home);
    auto report = probe_environment();
    ASSERT_TRUE(report);
    EXPECT_EQ(value_of(*report, "USER"), row.expected_user);
    EXPECT_EQ(value_of(*report, "HOME"), row.expected_home);
  }
}

// Unlike USER and HOME, SHELL gets no fallback from the password entry.
TEST(PlainEnvironment, UnsetShellStaysUnset) {
  ScopedEnvironment shell("SHELL", std::nullopt);
  auto report = probe_environment();
  ASSERT_TRUE(report);
  EXPECT_EQ(value_of(*report, "SHELL"), std::nullopt);
}

// Runs `create` in a forked copy of this process under a user id that has no
// password entry, and hands back its error text.
std::string create_error_as_unknown_user(uid_t uid) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  // The user id is changed in a forked child because a root process that calls setuid cannot go
  // back. The pipe carries the outcome to the parent.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string text = "setuid failed";
    if (::setuid(uid) == 0) {
      ::unsetenv("USER");
      ::unsetenv("HOME");
      auto backend = PlainBackendFactory().create(plain_config(kProbe));
      text = backend ? "created" : backend.error();
    }
    (void)!::write(fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buffer[256];
  // The parent closed its own write end above; otherwise this loop would wait forever, since read
  // returns 0 only once no write end is open.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return text;
}

TEST(PlainEnvironment, MissingUserWithoutPasswordEntryFailsTheStart) {
  constexpr uid_t kUnknownUid = 54321;
  // Only root may switch to an arbitrary user id, and the id must lack an entry for the lookup to
  // fail.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to take on a user id without a password entry";
  if (::getpwuid(kUnknownUid) != nullptr) GTEST_SKIP() << "user id " << kUnknownUid << " has a password entry here";
  EXPECT_EQ(create_error_as_unknown_user(kUnknownUid), "Failed to create PTY: pw not found");
}

TEST(ChildEnvironment, KeepsTheHostOrderAndAppliesChangesInOrder) {
  const char* host[] = {"A=1",    "TERM=dumb", "WINDOWID=9", "B=2", "XDG_ACTIVATION_TOKEN=t",
                        "TERM=duplicate", "NOEQUALS", "DESKTOP_STARTUP_ID=", nullptr};
  const UserIdentity identity{.user = "u", .home = "/h", .shell = "/bin/sh"};
  // Traced through: the first TERM is replaced in its place and the second dropped, WINDOWID
  // becomes 0 in its place, both startup variables go even when empty, and NOEQUALS passes
  // unchanged. Names the host lacks follow at the end: the spawner's window id, USER, HOME, then
  // COLORTERM. No SHELL is added, although the identity holds one.
  const auto env = build_child_environment(host, 0, identity, {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}});
  const std::vector<std::string> expected = {
      "A=1", "TERM=xterm-256color", "WINDOWID=0", "B=2", "NOEQUALS",
      std::string(kSpawnerWindowIdVariable) + "=0", "USER=u", "HOME=/h", "COLORTERM=truecolor",
  };
  EXPECT_EQ(env, expected);
}

}  // namespace
}  // namespace velmo::backend
