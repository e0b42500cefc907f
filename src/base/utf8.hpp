#pragma once
// Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
// The decoder reads one code point at the start of a byte span and says how
// many bytes it took, so whole texts and streams cut at arbitrary points can
// share it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velmo::base {

enum class Utf8Status : std::uint8_t {
  ok,
  // The bytes taken are a maximal ill-formed subpart: the longest start of a
  // well-formed sequence that the next byte does not continue, or one byte.
  invalid,
  // The span ends inside a well-formed sequence; a stream waits for more.
  // A complete text treats it like invalid.
  truncated,
};

struct Utf8Step {
  char32_t code_point;  // U+FFFD unless ok
  std::uint8_t length;  // at least 1
  Utf8Status status;
};

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// `bytes` must not be empty.
constexpr Utf8Step decode_utf8(std::span<const std::uint8_t> bytes) noexcept {
  const std::uint8_t lead = bytes[0];
  if (lead < 0x80) return {lead, 1, Utf8Status::ok};
  std::size_t need;
  std::uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  char32_t code_point;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    code_point = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    code_point = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    code_point = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {kReplacementCharacter, 1, Utf8Status::invalid};
  }
  if (bytes.size() < 2) return {kReplacementCharacter, 1, Utf8Status::truncated};
  if (bytes[1] < low || bytes[1] > high) return {kReplacementCharacter, 1, Utf8Status::invalid};
  code_point = (code_point << 6) | (bytes[1] & 0x3Fu);
  for (std::size_t i = 2; i <= need; ++i) {
    const auto taken = static_cast<std::uint8_t>(i);
    if (i >= bytes.size()) return {kReplacementCharacter, taken, Utf8Status::truncated};
    if ((bytes[i] & 0xC0) != 0x80) return {kReplacementCharacter, taken, Utf8Status::invalid};
    code_point = (code_point << 6) | (bytes[i] & 0x3Fu);
  }
  return {code_point, static_cast<std::uint8_t>(need + 1), Utf8Status::ok};
}

inline Utf8Step decode_utf8(std::string_view bytes) noexcept {
  return decode_utf8(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

bool is_valid_utf8(std::string_view bytes) noexcept;

// `bytes` with each maximal ill-formed subpart (a cut-off sequence at the
// end included) replaced by one U+FFFD; valid text passes byte for byte.
std::string sanitize_utf8(std::string_view bytes);

// Appends the one to four bytes of `code_point` (at most U+10FFFF). Surrogate
// values are written in their three-byte form, which Java's modified UTF-8
// uses for supplementary characters.
inline void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

}  // namespace velmo::base
