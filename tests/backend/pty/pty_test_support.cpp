/*
 * Starts plain backends for the tests, collects their output and turns the probe's text into
 * fields that can be compared. Reads do not block, so the waiting helpers poll until a marker, the
 * end of the stream or a deadline. Output is consumed as it is read, and each later call sees only
 * what follows. The scoped classes change the environment or the disk and undo it when destroyed,
 * so they must outlive the backend that depends on them.
 */
#include "backend/pty/pty_test_support.hpp"

#include "backend/pty/plain_backend.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace velmo::backend::testing {
namespace {

using Clock = std::chrono::steady_clock;

void nap() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }

}  // namespace

BackendConfig plain_config(std::string program) {
  BackendConfig config;
  config.shell = std::move(program);
  config.font_size = 16.0f;
  config.cols = 80;
  config.rows = 24;
  return config;
}

// Records a failed start and returns null, so callers must check the pointer before using it.
std::unique_ptr<Backend> start_plain(const BackendConfig& config) {
  auto backend = PlainBackendFactory().create(config);
  EXPECT_TRUE(backend.has_value()) << backend.error();
  return backend ? std::move(*backend) : nullptr;
}

// The cast to a reference throws std::bad_cast for any other kind of backend.
pid_t pid_of(const Backend& backend) { return dynamic_cast<const PlainBackend&>(backend).child_pid(); }

int master_of(const Backend& backend) { return dynamic_cast<const PlainBackend&>(backend).master_fd(); }

// Returns all text read so far, including anything after the marker in the same read; a later call
// will not see that again. End of stream, a real error and the deadline all give nullopt.
std::optional<std::string> read_until(Backend& backend, std::string_view marker) {
  std::string output;
  std::uint8_t buffer[8192];
  const auto deadline = Clock::now() + kPatience;
  while (Clock::now() < deadline) {
    auto n = backend.read(buffer);
    if (!n) {
      if (!n.error().would_block()) return std::nullopt;
      nap();
      continue;
    }
    if (*n == 0) return std::nullopt;
    output.append(reinterpret_cast<const char*>(buffer), *n);
    // Searches the whole text, since a marker may be split between two reads, as "PROBE-" and
    // "END".
    if (output.find(marker) != std::string::npos) return output;
  }
  return std::nullopt;
}

bool read_until_end_of_stream(Backend& backend) {
  std::uint8_t buffer[8192];
  const auto deadline = Clock::now() + kPatience;
  while (Clock::now() < deadline) {
    auto n = backend.read(buffer);
    // Only a read of zero bytes is the end; output before it is discarded.
    if (n && *n == 0) return true;
    if (!n && !n.error().would_block()) return false;
    if (!n) nap();
  }
  return false;
}

IoResult<void> write_text(Backend& backend, std::string_view text) {
  return backend.write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::optional<ProbeReport> parse_probe_report(std::string_view output) {
  // Searching backwards picks the last complete report, so a later one cut off midway is ignored.
  const auto end = output.rfind("PROBE-END");
  if (end == std::string_view::npos) return std::nullopt;
  const auto begin = output.rfind("PROBE-BEGIN", end);
  if (begin == std::string_view::npos) return std::nullopt;
  std::string_view body = output.substr(begin, end - begin);

  ProbeReport report;
  while (!body.empty()) {
    const auto eol = body.find('\n');
    std::string_view line = body.substr(0, eol);
    body = eol == std::string_view::npos ? std::string_view{} : body.substr(eol + 1);
    // A terminal usually turns "\n" into "\r\n" on output, which would otherwise leave a "\r" on
    // every value.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto space = line.find(' ');
    if (space == std::string_view::npos) continue;
    const std::string key(line.substr(0, space));
    const std::string_view rest = line.substr(space + 1);
    if (key == "env") {
      // Splits at the first '=' only: "A=b=c" gives the name A and the value "b=c".
      const auto eq = rest.find('=');
      const std::string name(rest.substr(0, eq));
      report.environment[name] = eq == std::string_view::npos ? "" : std::string(rest.substr(eq + 1));
      report.environment_order.push_back(name);
    } else {
      report.fields[key] = std::string(rest);
    }
  }
  return report;
}

std::optional<ProbeReport> next_probe_report(Backend& backend) {
  auto output = read_until(backend, "PROBE-END");
  if (!output) return std::nullopt;
  return parse_probe_report(*output);
}

int count_open_descriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (const dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') ++count;
  closedir(dir);
  return count - 1;  // the directory's own descriptor
}

bool has_no_children() {
  int status = 0;
  // ECHILD means no child at all. A running child gives 0 and an ended one its pid, so both return
  // false; the ended one is reaped by this call.
  return ::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}


ScopedEnvironment::ScopedEnvironment(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Copied at once, because changing the environment may invalidate the pointer from getenv.
  if (const char* old = std::getenv(name_.c_str())) saved_ = old;
  if (value)
    ::setenv(name_.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

ScopedEnvironment::~ScopedEnvironment() {
  if (saved_)
    ::setenv(name_.c_str(), saved_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so the string holds the real name only after the call.
  std::string pattern = (std::filesystem::temp_directory_path() / "velmo-pty-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write_file(const std::string& name, std::string_view text, unsigned mode) const {
  const std::string file = path_ + "/" + name;
  // The temporary stream closes at the end of this statement. Linux refuses to execute a file that
  // is still open for writing.
  std::ofstream(file, std::ios::binary) << text;
  ::chmod(file.c_str(), mode);
  return file;
}

// Needs dir_ to be constructed before zdotdir_, which the order of declaration in the class
// decides.
QuietZsh::QuietZsh() : zdotdir_("ZDOTDIR", dir_.path()) { dir_.write_file(".zshrc", "", 0644); }

}  // namespace velmo::backend::testing
