/*
 * Converts text between standard UTF-8 and the JVM's variant, repairing bad input on the way.
 * Decoding makes a strict pass and, if that fails anywhere, drops its output and starts again with
 * the lenient pass, so one result never mixes the two readings. Encoding runs the lenient pass
 * first, which lets its own loop read whole sequences without bounds checks.
 */
#include "lib/modified_utf8.hpp"

#include <cstdint>
#include <optional>

namespace velmo::lib {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The value alone picks the length: 0x20AC is below 0x10000 and gives E2 82 AC. Surrogate halves
// are not refused, because encode_modified_utf8 needs them written as three bytes each.
void append_utf8(std::string& out, std::uint32_t code_point) {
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

// One UTF-16 unit in modified UTF-8 at `pos`: one, two (C0 80 included) or
// three bytes, shortest form only. Advances `pos`.
std::optional<std::uint32_t> next_unit(std::string_view bytes, std::size_t& pos) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = at(pos);
  // A raw zero byte fails this test and every later one, since this form spells U+0000 as C0 80.
  if (lead >= 0x01 && lead < 0x80) {
    pos += 1;
    return lead;
  }
  if ((lead & 0xE0) == 0xC0) {
    if (pos + 1 >= bytes.size() || !is_continuation(at(pos + 1))) return std::nullopt;
    const std::uint32_t unit = ((lead & 0x1Fu) << 6) | (at(pos + 1) & 0x3Fu);
    // Refuses overlong forms: C1 81 would give 0x41, which has a one-byte form. Zero is let
    // through because C0 80 is its proper spelling here.
    if (unit != 0 && unit < 0x80) return std::nullopt;
    pos += 2;
    return unit;
  }
  if ((lead & 0xF0) == 0xE0) {
    if (pos + 2 >= bytes.size() || !is_continuation(at(pos + 1)) || !is_continuation(at(pos + 2)))
      return std::nullopt;
    const std::uint32_t unit = ((lead & 0x0Fu) << 12) | ((at(pos + 1) & 0x3Fu) << 6) | (at(pos + 2) & 0x3Fu);
    if (unit < 0x800) return std::nullopt;
    pos += 3;
    return unit;
  }
  // Left for a raw zero, a stray continuation byte and leads from F0 up, as this form has no
  // four-byte sequences. `pos` has not moved.
  return std::nullopt;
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
      // next_unit reads its first byte unchecked, so a high half at the very end must be caught
      // before the call.
      if (pos >= bytes.size()) return std::nullopt;
      const auto low = next_unit(bytes, pos);
      if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
      // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      append_utf8(out, 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00));
      continue;
    }
    append_utf8(out, *unit);
  }
  return out;
}

// Length of the valid UTF-8 sequence at `pos`, or of its maximal invalid
// subpart as a negative number (at least one byte).
int sequence_length(std::string_view bytes, std::size_t pos) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = at(pos);
  if (lead < 0x80) return 1;
  int need = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    // The narrowed second byte keeps out overlong forms after E0 and F0, surrogates after ED, and
    // values above U+10FFFF after F4.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  for (int i = 1; i <= need; ++i) {
    if (pos + i >= bytes.size()) return -i;
    const unsigned char byte = at(pos + i);
    const bool ok = i == 1 ? (byte >= low && byte <= high) : is_continuation(byte);
    // The `i` bytes accepted so far form the bad part; the offending byte is left to be read
    // afresh. E2 82 41 gives -2, so one replacement is written and 41 survives as "A".
    if (!ok) return -i;
  }
  return need + 1;
}

}  // namespace

std::string sanitize_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const int length = sequence_length(bytes, pos);
    if (length > 0) {
      out.append(bytes.substr(pos, static_cast<std::size_t>(length)));
      pos += static_cast<std::size_t>(length);
    } else {
      out.append(kReplacement);
      pos += static_cast<std::size_t>(-length);
    }
  }
  return out;
}

std::string encode_modified_utf8(std::string_view utf8) {
  const std::string valid = sanitize_utf8(utf8);
  std::string out;
  out.reserve(valid.size() + 8);
  for (std::size_t pos = 0; pos < valid.size();) {
    const auto lead = static_cast<unsigned char>(valid[pos]);
    if (lead == 0) {
      out += "\xC0\x80";
      pos += 1;
    } else if (lead >= 0xF0) {
      const auto at = [&](std::size_t i) { return static_cast<std::uint32_t>(valid[pos + i]) & 0x3Fu; };
      const std::uint32_t code_point = ((lead & 0x07u) << 18) | (at(1) << 12) | (at(2) << 6) | at(3);
      // The reverse of the pairing in decode_strict: 0x1F600 less 0x10000 is 0xF600, whose top ten
      // bits give D83D and low ten DE00. Four bytes become six.
      append_utf8(out, 0xD800 + ((code_point - 0x10000) >> 10));
      append_utf8(out, 0xDC00 + ((code_point - 0x10000) & 0x3FF));
      pos += 4;
    } else {
      // One- to three-byte sequences are the same in both forms, so their bytes, continuation
      // bytes included, are copied singly.
      out += valid[pos];
      pos += 1;
    }
  }
  return out;
}

std::string decode_modified_utf8(std::string_view bytes) {
  // Four-byte UTF-8 fails the strict pass and is kept by the lenient one. Surrogate pairs fare the
  // other way: once the strict pass has failed elsewhere in the text, each of a pair's six bytes
  // becomes its own U+FFFD.
  if (auto strict = decode_strict(bytes)) return std::move(*strict);
  return sanitize_utf8(bytes);
}

}  // namespace velmo::lib
