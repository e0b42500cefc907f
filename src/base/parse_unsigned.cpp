/*
 * Turns text into bounded unsigned integers: the public functions differ only in the base and the
 * largest value they hand to one shared digit loop, which reports failure as nullopt.
 */
#include "base/parse_unsigned.hpp"

#include <limits>

namespace velmo::base {
namespace {

int digit_value(char c, unsigned base) noexcept {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (base == 16 && c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (base == 16 && c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v;
}

std::optional<std::uint64_t> parse(std::string_view text, unsigned base, std::uint64_t max) noexcept {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    const int d = digit_value(c, base);
    if (d < 0) return std::nullopt;
    // Tests before multiplying, so nothing wraps. With max 65535, "65536" arrives here with value
    // 6553 and d 6; (65535 - 6) / 10 is 6552, so it is refused, while a final 5 gives 6553 and
    // passes.
    if (value > (max - static_cast<std::uint64_t>(d)) / base) return std::nullopt;
    value = value * base + static_cast<std::uint64_t>(d);
  }
  return value;
}

}  // namespace

std::optional<std::uint64_t> parse_decimal_u64(std::string_view text) noexcept {
  return parse(text, 10, std::numeric_limits<std::uint64_t>::max());
}

std::optional<std::uint16_t> parse_decimal_u16(std::string_view text) noexcept {
  const auto v = parse(text, 10, std::numeric_limits<std::uint16_t>::max());
  if (!v) return std::nullopt;
  return static_cast<std::uint16_t>(*v);
}

std::optional<std::uint64_t> parse_hex_u64(std::string_view text) noexcept {
  return parse(text, 16, std::numeric_limits<std::uint64_t>::max());
}

}  // namespace velmo::base
