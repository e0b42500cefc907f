/*
 * Finds white space by decoding UTF-8 one code point at a time, so multi-byte spaces such as
 * U+3000 count as well as ASCII ones. Trimming and splitting both return views into the caller's
 * text, which must therefore outlive the results.
 */
#include "backend/docker/utf8_text.hpp"

#include "base/utf8.hpp"

#include <cstdint>
#include <utility>

namespace velmo::backend::docker {
namespace {

bool is_white_space(char32_t c) noexcept {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// The last code point of valid UTF-8 `s`, and its length.
std::pair<char32_t, std::size_t> last_code_point(std::string_view s) noexcept {
  // Steps back over continuation bytes (10xxxxxx) to the lead byte: for "a" followed by E3 80 80,
  // start goes from 3 to 1 and the length is 3. `s` must not be empty, or size() - 1 wraps; the
  // loop in trim_white_space ensures that.
  std::size_t start = s.size() - 1;
  while (start > 0 && (static_cast<std::uint8_t>(s[start]) & 0xC0) == 0x80) --start;
  return {base::decode_utf8(s.substr(start)).code_point, s.size() - start};
}

}  // namespace

std::string_view trim_white_space(std::string_view text) noexcept {
  while (!text.empty()) {
    const base::Utf8Step step = base::decode_utf8(text);
    if (step.status != base::Utf8Status::ok || !is_white_space(step.code_point)) break;
    text.remove_prefix(step.length);
  }
  while (!text.empty()) {
    const auto [cp, n] = last_code_point(text);
    if (!is_white_space(cp)) break;
    text.remove_suffix(n);
  }
  return text;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t word_start = 0;
  std::size_t pos = 0;
  bool in_word = false;
  while (pos < text.size()) {
    const base::Utf8Step step = base::decode_utf8(text.substr(pos));
    const bool space = is_white_space(step.code_point);
    // A word is stored at the space that ends it, so runs of spaces yield no empty words.
    if (space && in_word) words.push_back(text.substr(word_start, pos - word_start));
    if (!space && !in_word) word_start = pos;
    in_word = !space;
    pos += step.length;
  }
  // A word that reaches the end of the text has no space after it to trigger the push above.
  if (in_word) words.push_back(text.substr(word_start));
  return words;
}

}  // namespace velmo::backend::docker
