#include "backend/docker/limits.hpp"

#include "backend/docker/utf8_text.hpp"
#include "base/parse_unsigned.hpp"

#include <cmath>
#include <limits>
#include <string>

namespace velmo::backend::docker {
namespace {

constexpr std::uint64_t kDefaultMemory = 268435456;  // 256 MiB
constexpr std::uint64_t kInvalidSuffixedNumber = 256;

// Lower-cases the text. Only ASCII letters and the Kelvin sign (which
// lower-cases to "k") can change the outcome: any other non-ASCII character
// makes the number unreadable whatever its lower case is.
std::string lower_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 3) == "\xE2\x84\xAA") {  // U+212A KELVIN SIGN
      out.push_back('k');
      i += 2;
      continue;
    }
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::uint64_t parse_memory_limit(std::string_view text) noexcept {
  std::string lowered;
  try {
    lowered = lower_case(trim_white_space(text));
  } catch (...) {
    return kDefaultMemory;
  }
  if (lowered.empty()) return kDefaultMemory;

  std::uint64_t multiplier = 0;
  switch (lowered.back()) {
    case 'g': multiplier = std::uint64_t{1} << 30; break;
    case 'm': multiplier = std::uint64_t{1} << 20; break;
    case 'k': multiplier = std::uint64_t{1} << 10; break;
    default: break;
  }
  if (multiplier == 0) return base::parse_decimal_u64(lowered).value_or(kDefaultMemory);

  std::string_view number(lowered);
  number.remove_suffix(1);
  return base::parse_decimal_u64(number).value_or(kInvalidSuffixedNumber) * multiplier;
}

std::uint64_t nano_cpus(std::optional<double> cpus) noexcept {
  const double product = cpus ? *cpus * 1e9 : 5e8;
  if (std::isnan(product) || product <= 0) return 0;
  // 2^64 is exactly representable; anything at or above it saturates.
  if (product >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(product);
}

}  // namespace velmo::backend::docker
