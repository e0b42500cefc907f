#pragma once
// Helpers for driving real programs on real pseudo-terminals in tests.

#include "support/escaped.hpp"
#include "backend/backend.hpp"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::backend::testing {

// Long enough for a loaded machine and a sanitizer build; only a hang reaches it.
inline constexpr std::chrono::seconds kPatience{60};

inline const std::string kProbe = VELMO_PTY_PROBE;

// A config for `program` at 80 x 24 cells with font size 16.
BackendConfig plain_config(std::string program);
// Starts a plain backend; a failed start is reported as a test failure and gives null.
std::unique_ptr<Backend> start_plain(const BackendConfig& config);
inline std::unique_ptr<Backend> start_plain(std::string program) { return start_plain(plain_config(std::move(program))); }
// The shell's process id, and the master side of its terminal.
pid_t pid_of(const Backend& backend);
int master_of(const Backend& backend);

// Reads until `marker` has appeared (returns everything read), the stream
// ends or `kPatience` passes (returns nullopt).
std::optional<std::string> read_until(Backend& backend, std::string_view marker);

// Reads until a read reports end of stream; false when it never comes.
bool read_until_end_of_stream(Backend& backend);

IoResult<void> write_text(Backend& backend, std::string_view text);

// One report of the probe program, parsed.
struct ProbeReport {
  std::map<std::string, std::string> fields;       // "cwd" -> "/tmp", "winsize" -> "24 80 720 528"
  std::map<std::string, std::string> environment;  // name -> value
  std::vector<std::string> environment_order;      // names as listed
};
// Parses the last complete report in `output`.
std::optional<ProbeReport> parse_probe_report(std::string_view output);

// Reads the probe's next report.
std::optional<ProbeReport> next_probe_report(Backend& backend);

int count_open_descriptors();
// True when the process has no child, running or zombie.
bool has_no_children();

// "\x1b[1;5A" style escaping, so failures print control bytes readably.
using velmo::test::escaped;

// Sets or unsets one environment variable for a scope.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, std::optional<std::string> value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// A fresh directory, removed with its contents at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Writes a file under the directory with the given mode; returns its path.
  std::string write_file(const std::string& name, std::string_view text, unsigned mode = 0755) const;

 private:
  std::string path_;
};

// Points zsh at an empty start-up directory for a scope, so that no user
// configuration or first-run dialogue gets in the way.
class QuietZsh {
 public:
  QuietZsh();

 private:
  TempDir dir_;
  ScopedEnvironment zdotdir_;
};

}  // namespace velmo::backend::testing
