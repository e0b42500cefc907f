#pragma once
// Strict unsigned number reading: an optional single "+", then one or more
// digits and nothing else, within the type's range.

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmo::base {

std::optional<std::uint64_t> parse_decimal_u64(std::string_view text) noexcept;
std::optional<std::uint16_t> parse_decimal_u16(std::string_view text) noexcept;
std::optional<std::uint64_t> parse_hex_u64(std::string_view text) noexcept;

}  // namespace velmo::base
