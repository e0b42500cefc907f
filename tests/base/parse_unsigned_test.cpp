/*
 * Runs one table of strings through three parsers: decimal to 64 bits, decimal to 16 bits and
 * hexadecimal to 64 bits. Each row gives the expected number per parser, or nullopt where the text
 * must be refused. A single leading plus is accepted, while a minus, spaces, a 0x prefix and text
 * without digits are not.
 */
#include "base/parse_unsigned.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmo::base {
namespace {

TEST(ParseUnsigned, DigitsOnlyWithinRange) {
  struct Row {
    std::string_view in;
    std::optional<std::uint64_t> decimal;
    std::optional<std::uint16_t> decimal16;
    std::optional<std::uint64_t> hex;
  };
  // The long rows sit at the limits. 10000000000000000 fits easily as decimal, but as hexadecimal
  // it is 2^64, one more than 64 bits hold. 65535 and 65536 do the same for the 16-bit parser,
  // which must refuse the larger number and not wrap it to 0.
  const Row rows[] = {
      {.in = "0", .decimal = 0, .decimal16 = 0, .hex = 0},
      {.in = "+42", .decimal = 42, .decimal16 = 42, .hex = 0x42},
      {.in = "65535", .decimal = 65535, .decimal16 = 65535, .hex = 0x65535},
      {.in = "65536", .decimal = 65536, .decimal16 = std::nullopt, .hex = 0x65536},
      {.in = "18446744073709551615", .decimal = UINT64_MAX, .decimal16 = std::nullopt, .hex = std::nullopt},
      {.in = "18446744073709551616", .decimal = std::nullopt, .decimal16 = std::nullopt, .hex = std::nullopt},
      {.in = "ffffffffffffffff", .decimal = std::nullopt, .decimal16 = std::nullopt, .hex = UINT64_MAX},
      {.in = "10000000000000000", .decimal = 10000000000000000u, .decimal16 = std::nullopt, .hex = std::nullopt},
      {.in = "1A", .decimal = std::nullopt, .decimal16 = std::nullopt, .hex = 0x1A},
      {.in = "", .decimal = std::nullopt, .decimal16 = std::nullopt, .hex = std::nullopt},
      {.in = "+", .decimal = std::nullopt, .decimal16 = std::nullopt, .hex = std::nullopt},
      {.in = "++1", .decimal = std::nullopt, .decimal16 = std::nullopt, .hex = std::nullopt},
      {.in = "-1", .decimal = std::nullopt, .decimal16 = std::nullopt, .hex = std::nullopt},
      {.in = " 1", .decimal = std::nullopt, .decimal16 = std::nullopt, .hex = std::nullopt},
      {.in = "1 ", .decimal = std::nullopt, .decimal16 = std::nullopt, .hex = std::nullopt},
      {.in = "0x1", .decimal = std::nullopt, .decimal16 = std::nullopt, .hex = std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.in);
    EXPECT_EQ(parse_decimal_u64(row.in), row.decimal);
    EXPECT_EQ(parse_decimal_u16(row.in), row.decimal16);
    EXPECT_EQ(parse_hex_u64(row.in), row.hex);
  }
}

}  // namespace
}  // namespace velmo::base
