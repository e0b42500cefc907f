#pragma once
// Byte strings printed so that a failure shows "\x1b[1;5A", not raw bytes.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velmo::terminal::test_support {

inline std::string escaped(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
  return out;
}

inline std::string escaped(std::span<const std::uint8_t> bytes) {
  return escaped(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace velmo::terminal::test_support
