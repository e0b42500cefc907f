/*
 * Checks that trimming and splitting treat multi-byte Unicode white space like the ASCII kind, and
 * leave other characters whole. Inputs are spelled as raw UTF-8 bytes.
 */
#include "backend/docker/utf8_text.hpp"
#include "support/escaped.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmo::backend::docker {
namespace {

using test::escaped;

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
  // Escaping both sides keeps invisible characters readable when a comparison fails.
  for (const Row& row : rows) {
    SCOPED_TRACE(escaped(row.in));
    EXPECT_EQ(escaped(trim_white_space(row.in)), escaped(row.out));
  }
}

TEST(SplitWhiteSpace, SkipsEmptyWords) {
  // The bytes e2 80 83 are an EM SPACE, so it parts "200" from "OK". The double tab and the spaces
  // at the ends yield no empty words.
  const std::vector<std::string_view> words = split_white_space("  HTTP/1.1\t\t200\xe2\x80\x83OK \r\n");
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0], "HTTP/1.1");
  EXPECT_EQ(words[1], "200");
  EXPECT_EQ(words[2], "OK");
  EXPECT_TRUE(split_white_space(" \r\n").empty());
}

}  // namespace
}  // namespace velmo::backend::docker
