#include "lib/modified_utf8.hpp"

#include "base/utf8.hpp"

#include <cstdint>
#include <optional>

namespace velmo::lib {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// One UTF-16 unit in modified UTF-8 at `pos`: what plain UTF-8 writes in one
// to three bytes, plus U+0000 as C0 80 and the three-byte surrogate halves
// that plain UTF-8 forbids. Advances `pos`.
std::optional<std::uint32_t> next_unit(std::string_view bytes, std::size_t& pos) {
  const std::string_view rest = bytes.substr(pos);
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(rest[i]); };
  if (rest.starts_with("\xC0\x80")) {
    pos += 2;
    return 0;
  }
  if (rest.size() >= 3 && at(0) == 0xED && at(1) >= 0xA0 && is_continuation(at(1)) && is_continuation(at(2))) {
    pos += 3;
    return 0xD000u | ((at(1) & 0x3Fu) << 6) | (at(2) & 0x3Fu);
  }
  const base::Utf8Step step = base::decode_utf8(rest);
  // A raw zero byte ends a Java string early, and a four-byte form is never written.
  if (step.status != base::Utf8Status::ok || step.code_point == 0 || step.length == 4) return std::nullopt;
  pos += step.length;
  return step.code_point;
}

std::optional<std::string> decode_strict(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const auto unit = next_unit(bytes, pos);
    if (!unit) return std::nullopt;
    if (*unit >= 0xDC00 && *unit <= 0xDFFF) return std::nullopt;  // low half without a high one
    if (*unit >= 0xD800 && *unit <= 0xDBFF) {
      if (pos >= bytes.size()) return std::nullopt;
      const auto low = next_unit(bytes, pos);
      if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
      base::append_utf8(out, 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00));
      continue;
    }
    base::append_utf8(out, *unit);
  }
  return out;
}

}  // namespace

std::string encode_modified_utf8(std::string_view utf8) {
  const std::string valid = base::sanitize_utf8(utf8);
  std::string out;
  out.reserve(valid.size() + 8);
  for (std::string_view rest = valid; !rest.empty();) {
    const base::Utf8Step step = base::decode_utf8(rest);
    if (step.code_point == 0) {
      out += "\xC0\x80";
    } else if (step.code_point >= 0x10000) {
      base::append_utf8(out, 0xD800 + ((step.code_point - 0x10000) >> 10));
      base::append_utf8(out, 0xDC00 + ((step.code_point - 0x10000) & 0x3FF));
    } else {
      out.append(rest.substr(0, step.length));
    }
    rest.remove_prefix(step.length);
  }
  return out;
}

std::string decode_modified_utf8(std::string_view bytes) {
  if (auto strict = decode_strict(bytes)) return std::move(*strict);
  return base::sanitize_utf8(bytes);
}

}  // namespace velmo::lib
