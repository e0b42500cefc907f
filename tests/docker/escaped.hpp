#pragma once
// Byte strings shown so that a failing comparison prints \r\n and \xff.

#include <fmt/format.h>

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

// "ok:<body>" or "error:<text>", escaped, for one-line comparisons.
template <typename Result>
std::string outcome(const Result& result) {
  return result ? "ok:" + escaped(*result) : "error:" + escaped(result.error());
}

}  // namespace velmo::test
