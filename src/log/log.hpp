#pragma once
// Diagnostic logging facade. Nothing is emitted unless a sink is installed;
// the library itself never installs one, tests and embedders may.

#include <fmt/format.h>

#include <functional>
#include <string_view>

namespace velmo::log {

enum class Level { info, error };

inline constexpr std::string_view kTarget = "velmo_minecraft";
inline constexpr std::string_view kTerminalTarget = "velmo_minecraft::terminal";

using Sink = std::function<void(Level, std::string_view target, std::string_view message)>;

// Installs `sink` process-wide (an empty function removes it). Returns the
// previous sink so that a caller can restore it.
Sink set_sink(Sink sink);

bool enabled() noexcept;
void write(Level level, std::string_view target, std::string_view message) noexcept;

template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) noexcept {
  if (!enabled()) return;
  try {
    write(Level::info, target, fmt::format(format, std::forward<Args>(args)...));
  } catch (...) {
  }
}

template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) noexcept {
  if (!enabled()) return;
  try {
    write(Level::error, target, fmt::format(format, std::forward<Args>(args)...));
  } catch (...) {
  }
}

}  // namespace velmo::log
