#include "backend/docker/utf8_text.hpp"
#include "support/escaped.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmo::backend::docker {
namespace {

using test::escaped;

const std::string R = "\xef\xbf\xbd";  // U+FFFD

TEST(DecodeUtf8Lossy, OneReplacementPerMaximalIllFormedSubpart) {
  struct Row {
    std::string in;
    std::string out;
  };
  const Row rows[] = {
      {.in = "plain", .out = "plain"},
      {.in = "caf\xc3\xa9 \xf0\x9f\x98\x80", .out = "caf\xc3\xa9 \xf0\x9f\x98\x80"},
      {.in = "a\xff" "b", .out = "a" + R + "b"},
      {.in = "\xf0\x9f\x98", .out = R},                     // truncated sequence: one
      {.in = "\xf0\x9f\x98z", .out = R + "z"},
      {.in = "\xc0\xaf", .out = R + R},                     // overlong lead: each byte
      {.in = "\xe0\x80\xaf", .out = R + R + R},
      {.in = "\xed\xa0\x80", .out = R + R + R},             // surrogate
      {.in = "\xf4\x90\x80\x80", .out = R + R + R + R},     // above U+10FFFF
      {.in = "\xe2\x82", .out = R},
      {.in = "\x80\x80", .out = R + R},                     // lone continuations
      {.in = "\xf1\x80\x80\xe1\x80\xc2", .out = R + R + R},
      {.in = "\x61\xf1\x80\x80\xe1\x80\xc2\x62\x80\x63\x80\xbf\x64", .out = "a" + R + R + R + "b" + R + "c" + R + R + "d"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(escaped(row.in));
    EXPECT_EQ(escaped(decode_utf8_lossy(row.in)), escaped(row.out));
    EXPECT_EQ(is_valid_utf8(row.in), row.in == row.out);
  }
}

TEST(TrimWhiteSpace, UnicodeWhiteSpaceAtBothEnds) {
  struct Row {
    std::string in;
    std::string out;
  };
  const Row rows[] = {
      {.in = "", .out = ""},
      {.in = " \t\r\n", .out = ""},
      {.in = "\r\nHTTP/1.1 101 UPGRADED\r\n", .out = "HTTP/1.1 101 UPGRADED"},
      {.in = "\xc2\xa0x y\xe3\x80\x80", .out = "x y"},          // NO-BREAK SPACE, IDEOGRAPHIC SPACE
      {.in = "\xe2\x80\x8bx", .out = "\xe2\x80\x8bx"},          // ZERO WIDTH SPACE is not white space
      {.in = "\xc2\x85x\xe2\x80\xa8\xe2\x80\xa9", .out = "x"},  // NEL, LINE and PARAGRAPH SEPARATOR
      {.in = "\x0b\x0cx\xe1\x9a\x80", .out = "x"},              // VT, FF, OGHAM SPACE MARK
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(escaped(row.in));
    EXPECT_EQ(escaped(trim_white_space(row.in)), escaped(row.out));
  }
}

TEST(SplitWhiteSpace, SkipsEmptyWords) {
  const std::vector<std::string_view> words = split_white_space("  HTTP/1.1\t\t200\xe2\x80\x83OK \r\n");
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0], "HTTP/1.1");
  EXPECT_EQ(words[1], "200");
  EXPECT_EQ(words[2], "OK");
  EXPECT_TRUE(split_white_space(" \r\n").empty());
}

}  // namespace
}  // namespace velmo::backend::docker
