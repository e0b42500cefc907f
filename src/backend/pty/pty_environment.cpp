/*
 * Builds the list of variables a new shell starts with and finds the user it runs for.
 * lookup_user_identity prefers the process environment and turns to the password database only for
 * values that are absent or not valid UTF-8. build_child_environment copies the host's entries,
 * then sets and removes variables in a fixed order in which later steps win.
 */
#include "backend/pty/pty_environment.hpp"

#include "base/utf8.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace velmo::backend {
namespace {

// An entry without '=' is all name, because find gives npos and substr then takes the whole text.
std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// Sets `name` in place of its first occurrence (so the order of the host's
// variables stays as it was) and drops any later duplicate.
void set_variable(std::vector<std::string>& env, std::string_view name, std::string_view value) {
  std::string entry = std::string(name) + "=" + std::string(value);
  auto first = std::find_if(env.begin(), env.end(), [&](const std::string& e) { return name_of(e) == name; });
  if (first == env.end()) {
    env.push_back(std::move(entry));
    return;
  }
  *first = std::move(entry);
  // Starts after `first` to spare the entry just written: setting A to 9 in A=1, B=2, A=3 leaves
  // A=9, B=2.
  env.erase(std::remove_if(first + 1, env.end(), [&](const std::string& e) { return name_of(e) == name; }),
            env.end());
}

void remove_variable(std::vector<std::string>& env, std::string_view name) {
  std::erase_if(env, [&](const std::string& e) { return name_of(e) == name; });
}

// Holds copies because the pointers in passwd refer to the lookup's buffer, which is gone once the
// function returns.
struct PasswordEntry {
  std::string name;
  std::string home;
  std::string shell;
};

std::expected<PasswordEntry, std::string> password_entry_of_real_user() {
  // sysconf gives -1 when it has no fixed limit; 1024 is then just a first guess that the loop can
  // enlarge.
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
  passwd entry{};
  passwd* found = nullptr;
  for (;;) {
    const int err = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the buffer was too small. It doubles up to 1 MiB, ten times from 1024, and
    // ERANGE at that size is reported as a failure, so the loop ends.
    if (err == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (err != 0) return std::unexpected(std::string("getpwuid_r failed"));
    // A user without an entry is no error to getpwuid_r: it returns 0 and leaves the result null,
    // hence the separate test.
    if (found == nullptr) return std::unexpected(std::string("pw not found"));
    // Constructing a std::string from a null pointer is undefined, so a null field becomes empty
    // text.
    auto text = [](const char* s) { return std::string(s != nullptr ? s : ""); };
    return PasswordEntry{text(entry.pw_name), text(entry.pw_dir), text(entry.pw_shell)};
  }
}

}  // namespace

// The pointer belongs to the process environment and a later change to the variable may invalidate
// it, so copy the value before keeping it.
const char* utf8_environment_value(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && base::is_valid_utf8(value) ? value : nullptr;
}

std::expected<UserIdentity, std::string> lookup_user_identity() {
  const char* user = utf8_environment_value("USER");
  const char* home = utf8_environment_value("HOME");
  const char* shell = utf8_environment_value("SHELL");
  if (user != nullptr && home != nullptr && shell != nullptr) return UserIdentity{user, home, shell};

  // One missing value is enough to get here, and a failed lookup then fails the whole call even if
  // the other two are known.
  auto entry = password_entry_of_real_user();
  if (!entry) return std::unexpected(std::move(entry.error()));
  return UserIdentity{user != nullptr ? std::string(user) : std::move(entry->name),
                      home != nullptr ? std::string(home) : std::move(entry->home),
                      shell != nullptr ? std::string(shell) : std::move(entry->shell)};
}

std::vector<std::string> build_child_environment(const char* const* host, std::uint64_t window_id,
                                                 const UserIdentity& identity,
                                                 const EnvironmentChanges& extra) {
  std::vector<std::string> env;
  // `host` is an array ended by a null pointer; a null `host` gives an empty start.
  for (const char* const* entry = host; entry != nullptr && *entry != nullptr; ++entry) env.emplace_back(*entry);

  const std::string window = std::to_string(window_id);
  set_variable(env, kSpawnerWindowIdVariable, window);
  set_variable(env, "USER", identity.user);
  set_variable(env, "HOME", identity.home);
  set_variable(env, "WINDOWID", window);
  // Applied after the identity and window variables, so `extra` can override them.
  for (const auto& [name, value] : extra) set_variable(env, name, value);
  // Removed last, so neither the host nor `extra` can pass these two on to the child.
  remove_variable(env, "XDG_ACTIVATION_TOKEN");
  remove_variable(env, "DESKTOP_STARTUP_ID");
  return env;
}

}  // namespace velmo::backend
