/*
 * Checks the conversions between plain UTF-8 and the modified UTF-8 of JNI, one table per
 * direction. The two forms differ in U+0000, written as C0 80, and in characters above U+FFFF,
 * written as two surrogate halves of three bytes each. The encoding test also decodes its own
 * result, so it relies on both functions.
 */
#include "support/escaped.hpp"
#include "base/utf8.hpp"
#include "lib/modified_utf8.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace velmo::lib {
namespace {

using velmo::test::escaped;

const std::string kFffd = "\xEF\xBF\xBD";

TEST(ModifiedUtf8, Decode) {
  struct Row {
    const char* name;
    std::string input;
    std::string expected;
  };
  // ED A0 BD is D83D and ED B8 80 is DE00; together they make 0x10000 + (0x3D << 10) + 0x200 =
  // U+1F600, or F0 9F 98 80. One lone half makes the whole text count as plain UTF-8, where each
  // byte of a half, and of C0 80, becomes its own U+FFFD. Literals are split before a letter such
  // as b because a hex escape would take it as another digit.
  const Row rows[] = {
      {.name = "empty", .input = "", .expected = ""},
      {.name = "ASCII", .input = "ls -la\r", .expected = "ls -la\r"},
      {.name = "two and three bytes", .input = "\xC3\xA9\xE2\x82\xAC", .expected = "\xC3\xA9\xE2\x82\xAC"},
      {.name = "U+0000 in two bytes", .input = "a\xC0\x80" "b", .expected = std::string("a\0b", 3)},
      {.name = "supplementary character from surrogate halves",
       .input = "\xED\xA0\xBD\xED\xB8\x80",
       .expected = "\xF0\x9F\x98\x80"},
      {.name = "highest supplementary character",
       .input = "\xED\xAF\xBF\xED\xBF\xBF",
       .expected = "\xF4\x8F\xBF\xBF"},
      {.name = "lone high half: whole text as plain UTF-8",
       .input = "x\xED\xA0\xBD" "y",
       .expected = "x" + kFffd + kFffd + kFffd + "y"},
      {.name = "lone low half",
       .input = "\xED\xB8\x80",
       .expected = kFffd + kFffd + kFffd},
      {.name = "a pair elsewhere becomes U+FFFD as well",
       .input = "\xED\xA0\xBD\xED\xB8\x80 \xED\xA0\xBD",
       .expected = kFffd + kFffd + kFffd + kFffd + kFffd + kFffd + " " + kFffd + kFffd + kFffd},
      {.name = "U+0000 in a fallback text",
       .input = "\xC0\x80\xED\xA0\x80",
       .expected = kFffd + kFffd + kFffd + kFffd + kFffd},
      {.name = "four-byte UTF-8 is not modified UTF-8 but plain UTF-8",
       .input = "\xF0\x9F\x98\x80",
       .expected = "\xF0\x9F\x98\x80"},
      {.name = "truncated sequence", .input = "ab\xE2\x82", .expected = "ab" + kFffd},
      {.name = "stray continuation", .input = "\x80" "a", .expected = kFffd + "a"},
      {.name = "overlong two bytes", .input = "\xC1\xBF", .expected = kFffd + kFffd},
      {.name = "invalid lead", .input = "\xFF\xFE", .expected = kFffd + kFffd},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(escaped(decode_modified_utf8(row.input)), escaped(row.expected));
  }
}

TEST(ModifiedUtf8, EncodeRoundTrips) {
  struct Row {
    const char* name;
    std::string utf8;
    std::string expected;
  };
  const Row rows[] = {
      {.name = "ASCII", .utf8 = "Unknown backend: x", .expected = "Unknown backend: x"},
      {.name = "zero byte", .utf8 = std::string("a\0b", 3), .expected = "a\xC0\x80" "b"},
      {.name = "supplementary", .utf8 = "\xF0\x9F\x98\x80", .expected = "\xED\xA0\xBD\xED\xB8\x80"},
      {.name = "invalid byte replaced", .utf8 = "\xFF", .expected = kFffd},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string encoded = encode_modified_utf8(row.utf8);
    EXPECT_EQ(escaped(encoded), escaped(row.expected));
    // JNI takes such text as a C string, which a zero byte would cut short.
    EXPECT_EQ(encoded.find('\0'), std::string::npos);
    // Compared with the sanitised input, not the raw one: FF is encoded as U+FFFD and cannot come
    // back as FF.
    EXPECT_EQ(escaped(decode_modified_utf8(encoded)), escaped(base::sanitize_utf8(row.utf8)));
  }
}

}  // namespace
}  // namespace velmo::lib
