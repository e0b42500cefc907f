/*
 * Checks what creating and destroying a Session gives and what it leaves behind. Session::create
 * is run with real shells, for success and for refused names, paths and sizes; create_with_backend
 * is run with a FakeBackend whose script tells what was done to it. The refusals of
 * Session::create follow one pattern: count the open descriptors, create, compare the error text,
 * then see that the count is unchanged and no child is left to reap. The last test follows a
 * running shell through Session::destroy by its process id.
 */
#include "terminal/session.hpp"

#include "terminal/fake_backend.hpp"
#include "terminal/shell_session.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace velmo::terminal {
namespace {

using namespace test_support;

// The size given to create must reach three places: the renderer's pixels, the emulator's grid and
// the terminal the shell itself sees.
TEST(SessionCreate, EmptyBackendNameGivesAPlainShell) {
  prepare_shell_environment();
  auto created = Session::create(80, 24, 16.0f, "/bin/sh", "", "");
  ASSERT_TRUE(created.has_value()) << created.error();
  Session& session = **created;
  EXPECT_TRUE(session.alive());
  EXPECT_TRUE(session.cursor_visible());
  EXPECT_EQ(session.pending_input(), 0u);
  EXPECT_EQ(session.renderer().pixel_width(), 80u * session.renderer().cell_width());
  EXPECT_EQ(session.renderer().pixel_height(), 24u * session.renderer().cell_height());
  session.visit_emulator([](const emulator::Emulator& emulator) {
    EXPECT_EQ(emulator.columns(), 80);
    EXPECT_EQ(emulator.screen_lines(), 24);
    EXPECT_EQ(emulator.history_size(), 0);
    EXPECT_EQ(emulator.display_offset(), 0);
  });
  // A local shell answers, and it sees the size it was created with.
  send(session, "stty size; printf 'RUNNING%s\\n' 1\r");
  // The typed line is echoed with RUNNING%s in it, so RUNNING1 can come only from printf having
  // run. stty ran before it, so its answer is on the screen by then.
  EXPECT_TRUE(poll_until(session, [&] { return screen_contains(session, "RUNNING1"); })) << screen_dump(session);
  // stty prints rows before columns, the reverse of the order create takes them in.
  EXPECT_TRUE(screen_contains(session, "24 80")) << screen_dump(session);
  Session::destroy(std::move(*created));
}

TEST(SessionCreate, NamesAreLookedUpByteForByte) {
  struct Row {
    std::string_view name;
  };
  // Near misses in case, spaces and a trailing newline, none of which may be trimmed or folded
  // into a known name. The last one gives its length of 6 because a string_view made from the bare
  // literal would end at the NUL and read "pl".
  const Row rows[] = {{.name = "Plain"}, {.name = " plain"}, {.name = "plain "}, {.name = "PLAIN"},
                      {.name = "Docker"}, {.name = "docker\n"}, {.name = "tmux"}, {.name = std::string_view("pl\0ain", 6)}};
  for (const Row& row : rows) {
    SCOPED_TRACE(escaped(row.name));
    const int descriptors = open_descriptor_count();
    auto created = Session::create(80, 24, 16.0f, "/bin/sh", "", row.name);
    ASSERT_FALSE(created.has_value());
    // Both sides are escaped so that a newline or NUL in a name stays readable when the comparison
    // fails.
    EXPECT_EQ(escaped(created.error()), escaped("Unknown backend: " + std::string(row.name)));
    EXPECT_EQ(open_descriptor_count(), descriptors);
    EXPECT_FALSE(has_unreaped_child());
  }
}

TEST(SessionCreate, AFailedBackendStartReturnsItsTextAndLeavesNothing) {
  const int descriptors = open_descriptor_count();
  auto created = Session::create(80, 24, 16.0f, "/nonexistent/velmo-no-such-shell", "", "plain");
  ASSERT_FALSE(created.has_value());
  // rfind with position 0 can match only at the start, which makes it a prefix test; the path is
  // looked for separately, and the rest of the text is left open.
  EXPECT_EQ(created.error().rfind("Failed to create PTY: ", 0), 0u) << created.error();
  EXPECT_NE(created.error().find("/nonexistent/velmo-no-such-shell"), std::string::npos) << created.error();
  EXPECT_EQ(open_descriptor_count(), descriptors);
  EXPECT_FALSE(has_unreaped_child());
}

// The system reads a path only up to its first NUL: such a shell or
// directory would be another one than asked for, so none starts.
TEST(SessionCreate, AShellOrDirectoryHoldingANulIsRefusedBeforeAShellStarts) {
  struct Row {
    const char* name;
    std::string_view shell;
    std::string_view directory;
    std::string_view backend;
    const char* expected;
  };
  using namespace std::string_view_literals;
  // The sv suffix keeps the bytes after the NUL: "/bin/sh\0junk"sv is 12 bytes long, while a
  // conversion from const char* would stop after the 7 of "/bin/sh". The docker row expects the
  // same text as the plain ones, so the shell is checked before the choice of backend can matter.
  const Row rows[] = {
      {.name = "shell", .shell = "/bin/sh\0junk"sv, .directory = "/tmp", .backend = "plain",
       .expected = "Invalid shell: contains a NUL character"},
      {.name = "shell of only a NUL", .shell = "\0"sv, .directory = "", .backend = "",
       .expected = "Invalid shell: contains a NUL character"},
      {.name = "directory", .shell = "/bin/sh", .directory = "/tmp\0/nowhere"sv, .backend = "plain",
       .expected = "Invalid working directory: contains a NUL character"},
      {.name = "container backend too", .shell = "/bin/sh\0x"sv, .directory = "", .backend = "docker",
       .expected = "Invalid shell: contains a NUL character"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int descriptors = open_descriptor_count();
    auto created = Session::create(80, 24, 16.0f, row.shell, row.directory, row.backend);
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error(), row.expected);
    EXPECT_EQ(open_descriptor_count(), descriptors);
    EXPECT_FALSE(has_unreaped_child());
  }
}

TEST(SessionCreate, SizesNoPartCanHoldAreRefusedBeforeAShellStarts) {
  struct Row {
    std::int32_t cols, rows;
  };
  // 65536 is one more than 16 bits hold and would wrap to 0, as 70000 would to 4464. In the last
  // row each side fits, but the product is 4294836225 cells.
  const Row rows[] = {{.cols = 0, .rows = 24}, {.cols = 80, .rows = 0}, {.cols = -5, .rows = 24},
                      {.cols = 65536, .rows = 24}, {.cols = 80, .rows = 70000}, {.cols = 65535, .rows = 65535}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.cols << "x" << row.rows);
    const int descriptors = open_descriptor_count();
    auto created = Session::create(row.cols, row.rows, 16.0f, "/bin/sh", "", "plain");
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error().rfind("Invalid terminal size: " + std::to_string(row.cols) + "x" +
                                        std::to_string(row.rows),
                                    0),
              0u)
        << created.error();
    EXPECT_EQ(open_descriptor_count(), descriptors);
    EXPECT_FALSE(has_unreaped_child());
  }
}

// A renderer cannot fail with the embedded font, so the failure path of
// creation is shown with a size whose picture cannot be held.
TEST(SessionCreate, AFailedCreationTearsTheBackendDownBeforeReturning) {
  struct Row {
    std::int32_t cols, rows;
    float font_size;
  };
  // A small font must not let a size through: 8192x4096 is 33554432 cells and is refused even at
  // font size 1.
  const Row rows[] = {{.cols = 0, .rows = 24, .font_size = 16.0f},
                      {.cols = 65535, .rows = 65535, .font_size = 16.0f},
                      {.cols = 65535, .rows = 2000, .font_size = 16.0f},
                      {.cols = 65535, .rows = 65535, .font_size = 0.0f},
                      {.cols = 8192, .rows = 4096, .font_size = 1.0f}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.cols << "x" << row.rows << " at " << row.font_size);
    // The test shares ownership of the script, so it can still read it after the backend is gone.
    auto script = std::make_shared<FakeScript>();
    auto created = Session::create_with_backend(std::make_unique<FakeBackend>(script), row.cols, row.rows,
                                                row.font_size);
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error().rfind("Invalid terminal size: ", 0), 0u) << created.error();
    EXPECT_TRUE(script->destroyed);
    // No byte was read or written, so the refusal came before any exchange with the backend.
    EXPECT_EQ(script->read_calls + script->write_calls, 0);
  }
}

TEST(SessionCreate, DestroyReturnsAfterTheShellIsGone) {
  for (const std::string& shell : kShells) {
    SCOPED_TRACE(shell);
    const int descriptors = open_descriptor_count();
    ShellSession s = start_shell(shell);
    ASSERT_TRUE(s.session);
    ASSERT_TRUE(wait_ready(*s.session)) << screen_dump(*s.session);
    send(*s.session, "echo PID-$$-END\r");
    std::string pid_text;
    ASSERT_TRUE(poll_until(*s.session, [&] {
      for (const std::string& line : screen_lines(*s.session)) {
        const auto at = line.find("PID-");
        const auto end = line.find("-END");
        // The echoed command also holds PID- and -END; its "$$" gives it away. The search starts
        // at PID-, so a "$" in the prompt before it does no harm.
        if (at != std::string::npos && end != std::string::npos && line.find('$', at) == std::string::npos) {
          // For "PID-123-END" at is 0 and end is 7, so 3 characters are taken from position 4:
          // "123".
          pid_text = line.substr(at + 4, end - at - 4);
          return true;
        }
      }
      return false;
    })) << screen_dump(*s.session);
    const pid_t pid = std::stoi(pid_text);
    // 0 and negative numbers address process groups in kill, so the check below needs a real
    // single process id.
    ASSERT_GT(pid, 1);
    Session::destroy(std::move(s.session));
    EXPECT_TRUE(s.spy->destroyed);
    // Reaped, not merely signalled: no such process remains.
    EXPECT_EQ(::kill(pid, 0), -1);
    // Signal 0 delivers nothing and just asks whether the process exists. A dead child that nobody
    // has reaped still exists, so ESRCH shows that destroy waited for it.
    EXPECT_EQ(errno, ESRCH);
    EXPECT_FALSE(has_unreaped_child());
    EXPECT_EQ(open_descriptor_count(), descriptors);
  }
}

}  // namespace
}  // namespace velmo::terminal
