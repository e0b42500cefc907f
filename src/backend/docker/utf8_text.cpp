/*
 * Walks bytes one code point at a time with a single decoder whose signed result drives everything
 * else: positive is the length of a good sequence, negative the number of bad bytes to step over.
 * Validation stops at the first negative result, lossy decoding replaces it, and trimming and
 * splitting treat it as something other than white space. The views returned point into the
 * caller's text and must not outlive it.
 */
#include "backend/docker/utf8_text.hpp"

#include <cstdint>

namespace velmo::backend::docker {
namespace {

// Length of the well-formed sequence at the start of `s`, or the length of
// its maximal ill-formed subpart negated (at least 1).
int sequence_length(std::string_view s, char32_t* out) noexcept {
  // The text must not be empty; callers check that before they call.
  const auto b0 = static_cast<std::uint8_t>(s[0]);
  if (b0 < 0x80) {
    *out = b0;
    return 1;
  }
  int need;
  // These bounds apply to the second byte alone, where some lead bytes allow less than the usual
  // 0x80 to 0xBF.
  std::uint8_t lo = 0x80, hi = 0xBF;
  char32_t cp;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII characters.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    // A lower second byte would encode a value below U+0800, which has a shorter form; 0xF0 is
    // narrowed likewise for values below U+10000.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return -1;
  }
  for (int i = 1; i <= need; ++i) {
    // Text that ends too early: E2 82 alone gives -2, so both bytes count as one error.
    if (static_cast<std::size_t>(i) >= s.size()) return -i;
    const auto b = static_cast<std::uint8_t>(s[i]);
    const std::uint8_t min = i == 1 ? lo : 0x80;
    const std::uint8_t max = i == 1 ? hi : 0xBF;
    // The offending byte is not counted, as it may start a good sequence: E2 41 gives -1 and the
    // "A" is read next.
    if (b < min || b > max) return -i;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  *out = cp;
  return need + 1;
}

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

// The code point ending at `end` in valid UTF-8, and its length.
std::pair<char32_t, int> last_code_point(std::string_view s) noexcept {
  // Steps back over continuation bytes to the lead byte; empty text would make this index wrap
  // around.
  std::size_t start = s.size() - 1;
  while (start > 0 && (static_cast<std::uint8_t>(s[start]) & 0xC0) == 0x80) --start;
  char32_t cp = 0;
  const int n = sequence_length(s.substr(start), &cp);
  return {n > 0 ? cp : char32_t{0xFFFD}, static_cast<int>(s.size() - start)};
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    char32_t cp;
    const int n = sequence_length(bytes, &cp);
    if (n < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    char32_t cp;
    const int n = sequence_length(bytes, &cp);
    if (n > 0) {
      out.append(bytes.substr(0, static_cast<std::size_t>(n)));
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else {
      // U+FFFD in UTF-8. It takes three bytes, so the result can outgrow the size reserved above.
      out.append("\xEF\xBF\xBD");
      bytes.remove_prefix(static_cast<std::size_t>(-n));
    }
  }
  return out;
}

std::string_view trim_white_space(std::string_view text) noexcept {
  while (!text.empty()) {
    char32_t cp;
    const int n = sequence_length(text, &cp);
    // The length is tested first because the decoder leaves cp unset for an ill-formed sequence.
    if (n < 0 || !is_white_space(cp)) break;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  while (!text.empty()) {
    const auto [cp, n] = last_code_point(text);
    if (!is_white_space(cp)) break;
    text.remove_suffix(static_cast<std::size_t>(n));
  }
  return text;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t word_start = 0;
  std::size_t pos = 0;
  bool in_word = false;
  while (pos < text.size()) {
    // This start value remains when decoding fails, so bad bytes count as part of a word and do
    // not split it.
    char32_t cp = 0xFFFD;
    int n = sequence_length(text.substr(pos), &cp);
    if (n < 0) n = -n;
    const bool space = is_white_space(cp);
    // A word is stored when the white space after it is met, so runs of blanks produce no empty
    // words: "a  b" gives "a" and "b".
    if (space && in_word) words.push_back(text.substr(word_start, pos - word_start));
    if (!space && !in_word) word_start = pos;
    in_word = !space;
    pos += static_cast<std::size_t>(n);
  }
  // A word that reaches the end of the text has no white space after it to trigger the push in the
  // loop.
  if (in_word) words.push_back(text.substr(word_start));
  return words;
}

}  // namespace velmo::backend::docker
