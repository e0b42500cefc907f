/*
 * Starts a real shell behind a recording backend and lets a test drive it by sending text, polling
 * the session and reading its screen as text. The environment is set before the shell is spawned,
 * since the child inherits it. Output reaches the screen only while the session is polled, so
 * waits go through the polling loop, with the screen search as their condition.
 */
#include "support/utf8.hpp"
#include "terminal/shell_session.hpp"

#include "backend/pty/plain_backend.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>

#include <cerrno>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace velmo::terminal::test_support {
namespace {

using velmo::test::append_utf8;

std::string line_text(const emulator::Emulator& emulator, int line) {
  std::string out;
  for (const grid::Cell& cell : emulator.line(line)) {
    // A wide character fills two cells; skipping its spacer keeps the text contiguous for
    // searches.
    if (cell.has(grid::kWideSpacer)) continue;
    const char32_t c = cell.ch();
    append_utf8(out, c == 0 ? U' ' : c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

// A private directory for the shells' startup files, removed when the
// test process ends.
class ShellHome {
 public:
  ShellHome() {
    char dir[] = "/tmp/velmo-session-test-XXXXXX";
    // mkdtemp fills in the X's in place. If it fails, dir_ stays empty, the environment is
    // untouched and the destructor removes nothing.
    if (::mkdtemp(dir) == nullptr) return;
    dir_ = dir;
    std::ofstream(dir_ / ".zshrc") << "PS1='%% '\nunsetopt PROMPT_SP\n";
    ::setenv("ZDOTDIR", dir, 1);
    ::setenv("PS1", "$ ", 1);
  }
  ~ShellHome() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }

 private:
  std::filesystem::path dir_;
};

// The function-local static makes the directory on the first call only; later calls do nothing,
// and its destructor runs at process exit.
void prepare_shell_environment() { static const ShellHome home; }

ShellSession start_shell(const std::string& shell, std::int32_t cols, std::int32_t rows) {
  prepare_shell_environment();
  backend::BackendConfig config;
  config.shell = shell;
  config.font_size = 16.0f;
  config.cols = static_cast<std::uint16_t>(cols);
  config.rows = static_cast<std::uint16_t>(rows);
  auto started = backend::PlainBackendFactory().create(config);
  if (!started) {
    ADD_FAILURE() << "shell " << shell << " did not start: " << started.error();
    return {};
  }
  // The spy backend and the caller share the record, so it can still be read after the session has
  // destroyed its backend.
  auto spy = std::make_shared<SpyRecord>();
  auto session = Session::create_with_backend(std::make_unique<SpyBackend>(std::move(*started), spy), cols,
                                              rows, 16.0f);
  if (!session) {
    ADD_FAILURE() << "session did not start: " << session.error();
    return {};
  }
  return {std::move(*session), spy};
}

// The count includes the "." and ".." entries and the descriptor opendir itself holds, so compare
// two counts rather than reading one as exact.
int open_descriptor_count() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
  }
  return count;
}

bool has_unreaped_child() {
  int status = 0;
  // With WNOHANG, 0 means a child still runs and a pid means one had exited, which this call then
  // reaps. Only -1 with ECHILD proves there is none.
  return ::waitpid(-1, &status, WNOHANG) != -1 || errno != ECHILD;
}

void send(Session& session, std::string_view text) {
  session.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool poll_until(Session& session, const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (true) {
    if (done()) return true;
    // The last poll may have brought the awaited output, so the condition is tested once more
    // before giving up.
    if (!session.poll()) return done();
    if (std::chrono::steady_clock::now() > end) return done();
    std::this_thread::sleep_for(1ms);
  }
}

std::vector<std::string> screen_lines(const Session& session) {
  std::vector<std::string> lines;
  session.visit_emulator([&](const emulator::Emulator& emulator) {
    for (int line = 0; line < emulator.screen_lines(); ++line) lines.push_back(line_text(emulator, line));
  });
  return lines;
}

std::vector<std::string> all_lines(const Session& session) {
  std::vector<std::string> lines;
  session.visit_emulator([&](const emulator::Emulator& emulator) {
    // History has negative line numbers: with 3 lines of history and 24 rows, this runs from -3 to
    // 23.
    for (int line = -emulator.history_size(); line < emulator.screen_lines(); ++line)
      lines.push_back(line_text(emulator, line));
  });
  return lines;
}

// Rows are searched one at a time, so text wrapped across two rows is not found.
bool screen_contains(const Session& session, std::string_view needle) {
  for (const std::string& line : screen_lines(session))
    if (line.find(needle) != std::string::npos) return true;
  return false;
}

std::string screen_dump(const Session& session) {
  std::string out;
  for (const std::string& line : screen_lines(session)) out += "|" + line + "\n";
  return out;
}

bool wait_ready(Session& session) {
  // The command line shows "READY%s"; only the output shows "READY1".
  send(session, "printf 'READY%s\\n' 1\r");
  return poll_until(session, [&] { return screen_contains(session, "READY1"); });
}

}  // namespace velmo::terminal::test_support
