/*
 * Checks UTF-8 decoding one code point at a time, encoding back, and the repair and validation of
 * whole strings. The decoder tests tell ill-formed bytes from a sequence that merely stops too
 * early, because a stream must replace the first and wait on the second. The repair tests then
 * require one U+FFFD for each stretch the decoder would step over, including a sequence left
 * unfinished at the end of the string. Inputs and results pass through escaped, so that failures
 * show the bytes.
 */
#include "base/utf8.hpp"
#include "support/escaped.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace velmo::base {
namespace {

using test::escaped;

const std::string R = "\xef\xbf\xbd";  // U+FFFD

TEST(DecodeUtf8, OneCodePointAtTheStart) {
  struct Row {
    std::string_view in;
    char32_t code_point;
    // Bytes to step over, also on failure: for f0 9f 98 followed by z it is 3, so that decoding
    // resumes at z and the letter is not lost.
    int length;
    Utf8Status status;
  };
  constexpr auto ok = Utf8Status::ok, invalid = Utf8Status::invalid, truncated = Utf8Status::truncated;
  // The first row states its size because a view made from the bare literal would end at the NUL.
  // Where a letter after an escape is itself a hex digit, as the A after \x82, the literal is
  // split, or the letter would become part of the escape.
  const Row rows[] = {
      // Each form at its bounds; bytes after the first code point are not read.
      {.in = {"\0x", 2}, .code_point = 0, .length = 1, .status = ok},
      {.in = "\x7f", .code_point = 0x7F, .length = 1, .status = ok},
      {.in = "\xc2\x80", .code_point = 0x80, .length = 2, .status = ok},
      {.in = "\xc3\xa9xyz", .code_point = 0xE9, .length = 2, .status = ok},
      {.in = "\xdf\xbf", .code_point = 0x7FF, .length = 2, .status = ok},
      {.in = "\xe0\xa0\x80", .code_point = 0x800, .length = 3, .status = ok},
      {.in = "\xed\x9f\xbf", .code_point = 0xD7FF, .length = 3, .status = ok},
      {.in = "\xee\x80\x80", .code_point = 0xE000, .length = 3, .status = ok},
      {.in = "\xef\xbf\xbf", .code_point = 0xFFFF, .length = 3, .status = ok},
      {.in = "\xf0\x90\x80\x80", .code_point = 0x10000, .length = 4, .status = ok},
      {.in = "\xf0\x9f\x98\x80", .code_point = 0x1F600, .length = 4, .status = ok},
      {.in = "\xf4\x8f\xbf\xbf", .code_point = 0x10FFFF, .length = 4, .status = ok},
      // Overlong forms: the lead alone is the ill-formed subpart.
      {.in = "\xc0\x80", .code_point = 0xFFFD, .length = 1, .status = invalid},
      {.in = "\xc1\xbf", .code_point = 0xFFFD, .length = 1, .status = invalid},
      {.in = "\xe0\x9f\xbf", .code_point = 0xFFFD, .length = 1, .status = invalid},
      {.in = "\xf0\x8f\xbf\xbf", .code_point = 0xFFFD, .length = 1, .status = invalid},
      // Surrogates and values past U+10FFFF.
      {.in = "\xed\xa0\x80", .code_point = 0xFFFD, .length = 1, .status = invalid},
      {.in = "\xed\xbf\xbf", .code_point = 0xFFFD, .length = 1, .status = invalid},
      {.in = "\xf4\x90\x80\x80", .code_point = 0xFFFD, .length = 1, .status = invalid},
      {.in = "\xf5\x80\x80\x80", .code_point = 0xFFFD, .length = 1, .status = invalid},
      {.in = "\xf8\x88\x80\x80\x80", .code_point = 0xFFFD, .length = 1, .status = invalid},
      {.in = "\xff", .code_point = 0xFFFD, .length = 1, .status = invalid},
      // A lone continuation byte, and sequences another byte breaks off.
      {.in = "\x80", .code_point = 0xFFFD, .length = 1, .status = invalid},
      {.in = "\xc3\x28", .code_point = 0xFFFD, .length = 1, .status = invalid},
      {.in = "\xe2\x82" "A", .code_point = 0xFFFD, .length = 2, .status = invalid},
      {.in = "\xf0\x9f\x98z", .code_point = 0xFFFD, .length = 3, .status = invalid},
      {.in = "\xf0\x9f\xc3\xa9", .code_point = 0xFFFD, .length = 2, .status = invalid},
      // Cut off by the end of the span: a stream waits for the rest.
      {.in = "\xc3", .code_point = 0xFFFD, .length = 1, .status = truncated},
      {.in = "\xe2\x82", .code_point = 0xFFFD, .length = 2, .status = truncated},
      {.in = "\xf0", .code_point = 0xFFFD, .length = 1, .status = truncated},
      {.in = "\xf0\x9f\x98", .code_point = 0xFFFD, .length = 3, .status = truncated},
      // Cut off after a lead whose second byte is already out of range is not waiting for anything.
      {.in = "\xe0\x80", .code_point = 0xFFFD, .length = 1, .status = invalid},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(escaped(row.in));
    const Utf8Step step = decode_utf8(row.in);
    EXPECT_EQ(static_cast<std::uint32_t>(step.code_point), static_cast<std::uint32_t>(row.code_point));
    EXPECT_EQ(step.length, row.length);
    EXPECT_EQ(step.status, row.status);
    // Only accepted rows can be encoded back; the others carry U+FFFD, whose bytes differ from the
    // input. The cut to step.length leaves out what follows the character, such as xyz after c3
    // a9.
    if (row.status == ok) {
      std::string encoded;
      append_utf8(encoded, row.code_point);
      EXPECT_EQ(escaped(encoded), escaped(row.in.substr(0, step.length)));
    }
  }
}

// A stream cut inside a character sees it as truncated at every cut.
TEST(DecodeUtf8, EveryProperPrefixOfACharacterIsTruncated) {
  // ed 9f bf and f4 8f bf bf lie just below the surrogates and at the last code point. Their
  // second bytes are the highest allowed after those leads, so a range check that is one too
  // strict would report invalid here.
  for (const std::string_view whole : {"\xc3\xa9", "\xe2\x82\xac", "\xed\x9f\xbf", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf"}) {
    // A four-byte character is cut after 1, 2 and 3 bytes; the empty prefix is left out.
    for (std::size_t cut = 1; cut < whole.size(); ++cut) {
      SCOPED_TRACE(escaped(whole.substr(0, cut)));
      const Utf8Step step = decode_utf8(whole.substr(0, cut));
      EXPECT_EQ(step.status, Utf8Status::truncated);
      EXPECT_EQ(step.length, cut);
    }
  }
}

TEST(SanitizeUtf8, OneReplacementPerMaximalIllFormedSubpart) {
  struct Row {
    std::string in;
    std::string out;
  };
  // In f1 80 80 e1 80 c2 the first three bytes are broken off by e1, the next two by c2, and c2 by
  // the end, which makes three replacements. In e0 80 af the 80 is not allowed after e0, so each
  // byte stands alone and is replaced by itself.
  const Row rows[] = {
      {.in = "", .out = ""},
      {.in = "plain", .out = "plain"},
      {.in = "/bin/bash", .out = "/bin/bash"},
      {.in = "gr\xc3\xbc\xc3\x9f", .out = "gr\xc3\xbc\xc3\x9f"},
      {.in = "caf\xc3\xa9 \xf0\x9f\x98\x80", .out = "caf\xc3\xa9 \xf0\x9f\x98\x80"},
      {.in = "\xe2\x82\xac \xf0\x9f\x98\x80", .out = "\xe2\x82\xac \xf0\x9f\x98\x80"},
      {.in = std::string("a\0b", 3), .out = std::string("a\0b", 3)},
      {.in = "a\xff" "b", .out = "a" + R + "b"},
      {.in = "\xff", .out = R},
      {.in = "\xc3", .out = R},
      {.in = "\xc3\x28", .out = R + "("},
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
    EXPECT_EQ(escaped(sanitize_utf8(row.in)), escaped(row.out));
    // A string is valid exactly when the repair leaves it unchanged, which ties the two functions
    // together without another column in the table.
    EXPECT_EQ(is_valid_utf8(row.in), row.in == row.out);
  }
}

}  // namespace
}  // namespace velmo::base
