#pragma once
// The environment a shell on a new pseudo-terminal starts with: the host's,
// with the window id, the user's identity and the terminal type set, and the
// desktop start-up tokens (which belong to the host) removed.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmo::backend {

// Carries the window id next to WINDOWID, under the spawner's own name.
inline constexpr std::string_view kSpawnerWindowIdVariable = "VELMO_WINDOW_ID";

using EnvironmentChanges = std::vector<std::pair<std::string, std::string>>;

// USER, HOME and SHELL: each from the host environment when set and valid
// UTF-8, else from the password entry of the real user id. Fails with
// "pw not found" or "getpwuid_r failed" when an entry is needed and missing.
struct UserIdentity {
  std::string user;
  std::string home;
  std::string shell;
};
std::expected<UserIdentity, std::string> lookup_user_identity();

// `host` is a NULL-terminated "NAME=value" array such as environ. Changes, in
// order: the spawner's window-id variable, USER, HOME, WINDOWID, `extra`
// (replacing inherited values), then XDG_ACTIVATION_TOKEN and
// DESKTOP_STARTUP_ID removed. Everything else passes unchanged.
std::vector<std::string> build_child_environment(const char* const* host, std::uint64_t window_id,
                                                 const UserIdentity& identity,
                                                 const EnvironmentChanges& extra);

// The value of `name` in the host environment when it is set and valid UTF-8.
const char* utf8_environment_value(const char* name);

}  // namespace velmo::backend
