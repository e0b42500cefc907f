#pragma once
// Small helpers for tests that look at the real engine from outside.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace velmo::test {

inline bool docker_required() {
  const char* value = std::getenv("VELMO_REQUIRE_DOCKER");
  return value && std::string_view(value) == "1";
}

// Output of a shell command line, "" when it cannot run.
inline std::string command_output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buffer;
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  ::pclose(pipe);
  return out;
}

}  // namespace velmo::test
