#pragma once
// Helpers for tests that drive a real shell on the plain backend.

#include "terminal/session.hpp"
#include "support/escaped.hpp"
#include "terminal/spy_backend.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::terminal::test_support {

using velmo::test::escaped;

using namespace std::chrono_literals;

// Generous: the machine running the tests is shared and often loaded.
inline constexpr std::chrono::milliseconds kDeadline = 20s;

// The shells every real-shell table runs against.
inline const std::vector<std::string> kShells = {"/bin/sh", "bash", "zsh"};

// Keeps interactive shells quiet and predictable: zsh reads an empty rc
// from a private directory instead of offering its first-run menu.
void prepare_shell_environment();

struct ShellSession {
  std::unique_ptr<Session> session;
  std::shared_ptr<SpyRecord> spy;
};

// A session on a real shell whose backend is watched by a spy. Fails the
// current test (and returns no session) when the shell cannot start.
ShellSession start_shell(const std::string& shell, std::int32_t cols = 80, std::int32_t rows = 24);

void send(Session& session, std::string_view text);

// Polls (with short pauses when nothing came) until `done` holds, the
// session ends or the deadline passes; returns whether `done` held.
bool poll_until(Session& session, const std::function<bool()>& done,
                std::chrono::milliseconds deadline = kDeadline);

// The screen's lines (live screen only, trailing blanks removed), as UTF-8.
std::vector<std::string> screen_lines(const Session& session);
// The screen and the history above it, oldest first.
std::vector<std::string> all_lines(const Session& session);
bool screen_contains(const Session& session, std::string_view needle);
std::string screen_dump(const Session& session);

// Descriptors open in this process now.
int open_descriptor_count();
// Whether this process has a child, running or not yet reaped.
bool has_unreaped_child();

// Waits for a shell's prompt to come up and settle: sends a marker command
// and waits for its output.
bool wait_ready(Session& session);

}  // namespace velmo::terminal::test_support
