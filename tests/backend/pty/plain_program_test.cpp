// Which program the plain backend starts, where, and what a failed start leaves.

#include "backend/pty/plain_backend.hpp"
#include "backend/pty/pty_test_support.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace velmo::backend {
namespace {

using namespace velmo::backend::testing;

// Argument zero as the kernel recorded it at exec. The kernel fills it in a
// moment after the program replaced the child, so ask once the program runs.
std::string argv0_of(pid_t pid) {
  // The kernel separates the arguments in cmdline with NUL bytes, so the text before the first one
  // is argument zero. A process that is already gone gives an empty string, which fails the
  // comparison in the caller.
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return cmdline.substr(0, cmdline.find('\0'));
}

// The link names the file that really runs, whatever argument zero says. On an error the result is
// empty instead of an exception.
std::string exe_of(pid_t pid) {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
}

std::string host_cwd() { return std::filesystem::current_path().string(); }

TEST(PlainProgram, ShellFieldIsTheProgramWithNoArguments) {
  auto backend = start_plain(plain_config(kProbe));
  ASSERT_TRUE(backend);
  // The probe reports once by itself at start, so no request has to be sent first.
  auto report = next_probe_report(*backend);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->fields["argc"], "1");
  EXPECT_EQ(report->fields["argv0"], kProbe);
}

TEST(PlainProgram, EmptyShellFieldFallsBackToShellVariable) {
  // Set before the start, because the backend looks at SHELL while it creates the child; the old
  // value returns at the end of the test.
  ScopedEnvironment shell("SHELL", kProbe);
  auto backend = start_plain(plain_config(""));
  ASSERT_TRUE(backend);
  auto report = next_probe_report(*backend);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->fields["argv0"], kProbe);
}

TEST(PlainProgram, ShellFieldWinsOverShellVariable) {
  // If the variable won, /bin/sh would run, no PROBE-END would arrive and the report would be
  // missing.
  ScopedEnvironment shell("SHELL", "/bin/sh");
  auto backend = start_plain(plain_config(kProbe));
  ASSERT_TRUE(backend);
  auto report = next_probe_report(*backend);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->fields["argv0"], kProbe);
}

// SHELL unset, or set to text that is not UTF-8: the program is /bin/zsh.
TEST(PlainProgram, WithoutAUsableShellVariableZshStarts) {
  ASSERT_TRUE(std::filesystem::exists("/bin/zsh")) << "this test needs /bin/zsh";
  QuietZsh quiet_zsh;
  // The empty optional removes SHELL; the second value holds the byte 0xFF, which cannot occur in
  // UTF-8.
  for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>("/bin/\xff")}) {
    SCOPED_TRACE(value ? escaped(*value) : "unset");
    ScopedEnvironment shell("SHELL", value);
    auto backend = start_plain(plain_config(""));
    ASSERT_TRUE(backend);
    // The terminal may echo the typed line, but that holds the literal $0. Only a shell that
    // expanded it can print the marker awaited below.
    ASSERT_TRUE(write_text(*backend, "echo \"zero=$0\"\n"));
    EXPECT_TRUE(read_until(*backend, "zero=/bin/zsh"));
    EXPECT_EQ(argv0_of(pid_of(*backend)), "/bin/zsh");
  }
}

TEST(PlainProgram, ProgramWithoutSlashIsFoundAlongPath) {
  auto backend = start_plain(plain_config("bash"));
  ASSERT_TRUE(backend);
  ASSERT_TRUE(write_text(*backend, "echo \"sum=$((40+2))\"\n"));
  EXPECT_TRUE(read_until(*backend, "sum=42"));
  const pid_t pid = pid_of(*backend);
  // Argument zero stays as configured, while the executable is the file found by the search. Only
  // its file name is compared, since the directory depends on PATH.
  EXPECT_EQ(argv0_of(pid), "bash");
  EXPECT_EQ(std::filesystem::path(exe_of(pid)).filename(), "bash");
}

TEST(PlainProgram, PathIsSearchedInOrderAndSkipsMisses) {
  TempDir empty_dir;
  TempDir bin_dir;
  const std::string link = bin_dir.path() + "/velmo-probe-on-path";
  std::filesystem::create_symlink(kProbe, link);
  // The first entry does not exist and the second is empty, so the link is found only if the
  // search goes on after both kinds of miss.
  ScopedEnvironment path("PATH", "/nonexistent-velmo:" + empty_dir.path() + ":" + bin_dir.path() + ":/usr/bin:/bin");
  auto backend = start_plain(plain_config("velmo-probe-on-path"));
  ASSERT_TRUE(backend);
  auto report = next_probe_report(*backend);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->fields["argv0"], "velmo-probe-on-path");
}

TEST(PlainProgram, ScriptWithoutInterpreterLineRunsUnderSh) {
  TempDir dir;
  // Without a "#!" line the kernel refuses the file with ENOEXEC, so output proves that a shell
  // took it over. The 42 is computed, so it cannot come from the script's text.
  const std::string script = dir.write_file("plain-script", "echo \"script=$((6*7))\"\nexec sleep 1000\n");
  auto backend = start_plain(plain_config(script));
  ASSERT_TRUE(backend);
  EXPECT_TRUE(read_until(*backend, "script=42"));
}

TEST(PlainProgram, ProgramThatCannotStartFailsAndLeavesNothing) {
  TempDir dir;
  const std::string not_executable = dir.write_file("not-executable", "#!/bin/sh\n", 0644);
  struct Row {
    std::string program;
    std::string expected;
  };
  // A missing program gives error 2, both by search and by path. A file with no execute bit and a
  // directory give error 13, for root as well.
  const Row rows[] = {
      {.program = "velmo-no-such-program",
       .expected = "Failed to create PTY: Failed to spawn command 'velmo-no-such-program': No such file or directory (os error 2)"},
      {.program = "/nonexistent/velmo/sh",
       .expected = "Failed to create PTY: Failed to spawn command '/nonexistent/velmo/sh': No such file or directory (os error 2)"},
      {.program = not_executable,
       .expected = "Failed to create PTY: Failed to spawn command '" + not_executable + "': Permission denied (os error 13)"},
      {.program = dir.path(),
       .expected = "Failed to create PTY: Failed to spawn command '" + dir.path() + "': Permission denied (os error 13)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.program);
    const int fds_before = count_open_descriptors();
    // The factory is called directly because start_plain would record the expected failure as a
    // test failure.
    auto backend = PlainBackendFactory().create(plain_config(row.program));
    ASSERT_FALSE(backend.has_value());
    EXPECT_EQ(backend.error(), row.expected);
    EXPECT_EQ(count_open_descriptors(), fds_before);
    // An ended but unreaped child would still count, so this demands that the failed start also
    // waited for its child.
    EXPECT_TRUE(has_no_children());
  }
}

TEST(PlainProgram, EmptyShellVariableIsTheEmptyProgram) {
  // Set but empty is not the same as unset: there is no fallback to /bin/zsh, and the empty name
  // itself fails to start.
  ScopedEnvironment shell("SHELL", "");
  const int fds_before = count_open_descriptors();
  auto backend = PlainBackendFactory().create(plain_config(""));
  ASSERT_FALSE(backend.has_value());
  EXPECT_EQ(backend.error(), "Failed to create PTY: Failed to spawn command '': No such file or directory (os error 2)");
  EXPECT_EQ(count_open_descriptors(), fds_before);
  EXPECT_TRUE(has_no_children());
}

TEST(PlainWorkingDirectory, ShellStartsWhereItIsToldOrInTheHostDirectory) {
  TempDir dir;
  // The probe reports getcwd, which has symbolic links resolved, so the expected path must be
  // resolved too.
  const std::string canonical_dir = std::filesystem::canonical(dir.path()).string();
  struct Row {
    std::string working_directory;
    std::string expected_cwd;
  };
  // Only an existing directory is used. An empty name, a missing path and a regular file each
  // leave the shell in the host's directory, without failing the start.
  const Row rows[] = {
      {.working_directory = dir.path(), .expected_cwd = canonical_dir},
      {.working_directory = "", .expected_cwd = host_cwd()},
      {.working_directory = "/nonexistent/velmo/dir", .expected_cwd = host_cwd()},
      {.working_directory = dir.write_file("a-file", "", 0644), .expected_cwd = host_cwd()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.working_directory);
    BackendConfig config = plain_config(kProbe);
    config.working_directory = row.working_directory;
    auto backend = start_plain(config);
    ASSERT_TRUE(backend);
    auto report = next_probe_report(*backend);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->fields["cwd"], row.expected_cwd);
  }
}

}  // namespace
}  // namespace velmo::backend
