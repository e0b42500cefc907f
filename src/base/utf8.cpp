/*
 * Walks a complete text one decode_utf8 step at a time; each step takes at least one byte, so both
 * loops end.
 */
#include "base/utf8.hpp"

namespace velmo::base {

bool is_valid_utf8(std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const Utf8Step step = decode_utf8(bytes);
    if (step.status != Utf8Status::ok) return false;
    bytes.remove_prefix(step.length);
  }
  return true;
}

std::string sanitize_utf8(std::string_view bytes) {
  std::string out;
  // Not an upper bound: a bad single byte grows to three, so "a\xFFb" goes from 3 bytes to 5.
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const Utf8Step step = decode_utf8(bytes);
    if (step.status == Utf8Status::ok)
      out.append(bytes.substr(0, step.length));
    else
      out.append("\xEF\xBF\xBD");
    bytes.remove_prefix(step.length);
  }
  return out;
}

}  // namespace velmo::base
