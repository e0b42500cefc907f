#pragma once
// Byte strings shown so that a failing comparison prints "\x1b[1;5A", "\r\n"
// and "\xff" instead of raw bytes.

#include <fmt/format.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velmo::test {

inline std::string escaped(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20 || c >= 0x7f) out += fmt::format("\\x{:02x}", c);
        else out += static_cast<char>(c);
    }
  }
  return out;
}

inline std::string escaped(std::span<const std::uint8_t> bytes) {
  return escaped(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

inline std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// "ok:<body>" or "error:<text>", escaped, for one-line comparisons.
template <typename Result>
std::string outcome(const Result& result) {
  return result ? "ok:" + escaped(*result) : "error:" + escaped(result.error());
}

}  // namespace velmo::test
