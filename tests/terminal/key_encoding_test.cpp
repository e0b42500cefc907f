/*
 * Checks which bytes encode_key yields for a key number and a set of modifier bits. The tests
 * build rows of key, modifiers and expected bytes, from literal tables or from loops, and pass
 * each row to check, which does the comparing. Expected bytes are held as views, so a string built
 * in a loop has to live until check returns. An empty expectation means that the key sends
 * nothing.
 */
#include "terminal/key_encoding.hpp"

#include "support/escaped.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace velmo::terminal {
namespace {

using velmo::test::escaped;

// Control is 2 and Alt is 4 in these bits, but the digit in a modified sequence counts Alt as 2
// and Control as 4. The bits therefore cannot be copied straight into the sequence.
constexpr std::int32_t kShift = 1;
constexpr std::int32_t kControl = 2;
constexpr std::int32_t kAlt = 4;
constexpr std::int32_t kSuper = 8;
constexpr std::int32_t kCapsLock = 16;
constexpr std::int32_t kNumLock = 32;

struct Row {
  std::int32_t key;
  std::int32_t modifiers;
  std::string_view bytes;  // empty: the key sends nothing
};

// Both sides are escaped so that a failure prints readable text. empty() is compared separately,
// so it has to agree with the bytes in the view.
void check(const Row& row) {
  SCOPED_TRACE(::testing::Message() << "key " << row.key << " modifiers " << row.modifiers);
  const EncodedKey got = encode_key(row.key, row.modifiers);
  EXPECT_EQ(escaped(got.view()), escaped(row.bytes));
  EXPECT_EQ(got.empty(), row.bytes.empty());
}

// Only key 258 reacts to a modifier here: Shift, alone or with Control and Alt, turns the tab into
// \x1b[Z, while Control or Alt alone leaves it a tab.
TEST(KeyEncoding, FixedKeysIgnoreModifiersButTabWithShift) {
  const Row rows[] = {
      {.key = 256, .modifiers = 0, .bytes = "\x1b"},
      {.key = 256, .modifiers = kShift | kControl | kAlt, .bytes = "\x1b"},
      {.key = 257, .modifiers = 0, .bytes = "\r"},
      {.key = 257, .modifiers = kControl, .bytes = "\r"},
      {.key = 257, .modifiers = kShift | kAlt, .bytes = "\r"},
      {.key = 258, .modifiers = 0, .bytes = "\t"},
      {.key = 258, .modifiers = kAlt, .bytes = "\t"},
      {.key = 258, .modifiers = kControl, .bytes = "\t"},
      {.key = 258, .modifiers = kShift, .bytes = "\x1b[Z"},
      {.key = 258, .modifiers = kShift | kControl | kAlt, .bytes = "\x1b[Z"},
      {.key = 259, .modifiers = 0, .bytes = "\x7f"},
      {.key = 259, .modifiers = kControl | kAlt, .bytes = "\x7f"},
      {.key = 259, .modifiers = kShift, .bytes = "\x7f"},
  };
  for (const Row& row : rows) check(row);
}

// The expected forms of one key. Key 265 with Control is "\x1b[1;" + "5" + "A". The plain form is
// stored separately because it cannot always be derived from the prefix: key 290 is \x1bOP plain
// but \x1b[1;2P with Shift.
struct NamedKey {
  std::int32_t key;
  std::string_view plain;
  std::string_view prefix;  // modified form: prefix + m + suffix
  std::string_view suffix;
};

// Entries ending in "~" repeat their own number in the prefix, while those ending in a letter use
// 1. Keys 270 to 289 are left out on purpose, since KeysThatSendNothing expects no bytes from
// them.
constexpr NamedKey kNamedKeys[] = {
    {260, "\x1b[2~", "\x1b[2;", "~"},   {261, "\x1b[3~", "\x1b[3;", "~"},   {262, "\x1b[C", "\x1b[1;", "C"},
    {263, "\x1b[D", "\x1b[1;", "D"},    {264, "\x1b[B", "\x1b[1;", "B"},    {265, "\x1b[A", "\x1b[1;", "A"},
    {266, "\x1b[5~", "\x1b[5;", "~"},   {267, "\x1b[6~", "\x1b[6;", "~"},   {268, "\x1b[H", "\x1b[1;", "H"},
    {269, "\x1b[F", "\x1b[1;", "F"},    {290, "\x1bOP", "\x1b[1;", "P"},    {291, "\x1bOQ", "\x1b[1;", "Q"},
    {292, "\x1bOR", "\x1b[1;", "R"},    {293, "\x1bOS", "\x1b[1;", "S"},    {294, "\x1b[15~", "\x1b[15;", "~"},
    {295, "\x1b[17~", "\x1b[17;", "~"}, {296, "\x1b[18~", "\x1b[18;", "~"}, {297, "\x1b[19~", "\x1b[19;", "~"},
    {298, "\x1b[20~", "\x1b[20;", "~"}, {299, "\x1b[21~", "\x1b[21;", "~"}, {300, "\x1b[23~", "\x1b[23;", "~"},
    {301, "\x1b[24~", "\x1b[24;", "~"},
};

// Every named key under all eight combinations of Shift, Control and Alt.
TEST(KeyEncoding, NamedKeysPlainAndModifiedForms) {
  for (const NamedKey& named : kNamedKeys) {
    for (std::int32_t mods = 0; mods < 8; ++mods) {
      // Shift adds 1, Alt 2 and Control 4 to a base of 1, so Shift with Control gives 1 + 1 + 4 =
      // 6. The largest value is 8, which is why a single digit is enough below.
      const int m = 1 + ((mods & kShift) ? 1 : 0) + ((mods & kAlt) ? 2 : 0) + ((mods & kControl) ? 4 : 0);
      const std::string expected =
          m == 1 ? std::string(named.plain)
                 : std::string(named.prefix) + static_cast<char>('0' + m) + std::string(named.suffix);
      check({.key = named.key, .modifiers = mods, .bytes = expected});
    }
  }
}

// Written out as literals, so these rows do not rely on the formula that the loop above uses for
// its expectations. Shift, Alt and Control together give 1 + 1 + 2 + 4 = 8.
TEST(KeyEncoding, NamedKeyExamples) {
  const Row rows[] = {
      {.key = 265, .modifiers = 0, .bytes = "\x1b[A"},
      {.key = 265, .modifiers = kShift, .bytes = "\x1b[1;2A"},
      {.key = 265, .modifiers = kAlt, .bytes = "\x1b[1;3A"},
      {.key = 265, .modifiers = kControl, .bytes = "\x1b[1;5A"},
      {.key = 265, .modifiers = kShift | kAlt | kControl, .bytes = "\x1b[1;8A"},
      {.key = 290, .modifiers = 0, .bytes = "\x1bOP"},
      {.key = 290, .modifiers = kShift, .bytes = "\x1b[1;2P"},
      {.key = 294, .modifiers = kAlt, .bytes = "\x1b[15;3~"},
      {.key = 261, .modifiers = kControl, .bytes = "\x1b[3;5~"},
      {.key = 301, .modifiers = kShift | kAlt | kControl, .bytes = "\x1b[24;8~"},
  };
  for (const Row& row : rows) check(row);
}

TEST(KeyEncoding, IgnoredModifierBits) {
  // Caps Lock does not affect letter case: Alt with 'A' stays a lowercase "a". The literal is
  // split after \x1b because the hex escape would otherwise take in the "a" as another digit. The
  // last row sets every bit except Shift, Control and Alt.
  const Row rows[] = {
      {.key = 265, .modifiers = kSuper, .bytes = "\x1b[A"},
      {.key = 265, .modifiers = kCapsLock | kNumLock, .bytes = "\x1b[A"},
      {.key = 265, .modifiers = kSuper | kControl, .bytes = "\x1b[1;5A"},
      {.key = 'A', .modifiers = kAlt | kCapsLock, .bytes = "\x1b" "a"},
      {.key = 'A', .modifiers = kAlt | kSuper, .bytes = "\x1b" "a"},
      {.key = 'A', .modifiers = kSuper, .bytes = ""},
      {.key = 'A', .modifiers = kCapsLock, .bytes = ""},
      {.key = 258, .modifiers = kSuper, .bytes = "\t"},
      {.key = 'A', .modifiers = kControl | kCapsLock | kNumLock | kSuper, .bytes = "\x01"},
      {.key = 265, .modifiers = -1 & ~(kShift | kControl | kAlt), .bytes = "\x1b[A"},
  };
  for (const Row& row : rows) check(row);
}

TEST(KeyEncoding, ControlLetters) {
  for (std::int32_t key = 'A'; key <= 'Z'; ++key) {
    // 'A' gives byte 1 and 'Z' gives byte 26.
    const std::string expected(1, static_cast<char>(key - 'A' + 1));
    // Control takes precedence on letters: adding Alt puts no escape byte in front, and Shift
    // changes nothing.
    for (std::int32_t extra : {0, kShift, kAlt, kShift | kAlt})
      check({.key = key, .modifiers = kControl | extra, .bytes = expected});
  }
}

TEST(KeyEncoding, AltLettersAndDigits) {
  for (std::int32_t key = 'A'; key <= 'Z'; ++key) {
    // Adding 32 makes the letter lowercase, 65 'A' to 97 'a'; with Shift it stays uppercase. The
    // temporary string lives until the call ends, so the view in the row remains valid.
    check({.key = key, .modifiers = kAlt, .bytes = std::string("\x1b") + static_cast<char>(key + 32)});
    check({.key = key, .modifiers = kAlt | kShift, .bytes = std::string("\x1b") + static_cast<char>(key)});
  }
  // For digits Alt decides alone: Shift and Control leave the result as it is, unlike letters,
  // where Control overrides Alt.
  for (std::int32_t key = '0'; key <= '9'; ++key) {
    const std::string expected = std::string("\x1b") + static_cast<char>(key);
    check({.key = key, .modifiers = kAlt, .bytes = expected});
    check({.key = key, .modifiers = kAlt | kShift, .bytes = expected});
    check({.key = key, .modifiers = kAlt | kControl, .bytes = expected});
    check({.key = key, .modifiers = kAlt | kControl | kShift, .bytes = expected});
  }
}

TEST(KeyEncoding, KeysThatSendNothing) {
  // Many rows sit just outside an accepted range: the codes either side of 'A' to 'Z', and 270,
  // 289 and 302 next to the named keys. Lowercase 'a' is not taken as a letter key, and a digit
  // with Control but no Alt sends nothing.
  const Row rows[] = {
      {.key = 'A', .modifiers = 0, .bytes = ""},
      {.key = 'A', .modifiers = kShift, .bytes = ""},
      {.key = '1', .modifiers = 0, .bytes = ""},
      {.key = '1', .modifiers = kShift, .bytes = ""},
      {.key = '1', .modifiers = kControl, .bytes = ""},
      {.key = '1', .modifiers = kControl | kShift, .bytes = ""},
      {.key = 32, .modifiers = 0, .bytes = ""},
      {.key = 32, .modifiers = kControl, .bytes = ""},
      {.key = 32, .modifiers = kAlt, .bytes = ""},
      {.key = 39, .modifiers = kAlt, .bytes = ""},
      {.key = 96, .modifiers = kControl, .bytes = ""},
      {.key = 'A' - 1, .modifiers = kControl | kAlt, .bytes = ""},
      {.key = 'Z' + 1, .modifiers = kControl | kAlt, .bytes = ""},
      {.key = 'a', .modifiers = kControl, .bytes = ""},
      {.key = 255, .modifiers = kAlt, .bytes = ""},
      {.key = 270, .modifiers = 0, .bytes = ""},
      {.key = 280, .modifiers = kControl, .bytes = ""},
      {.key = 289, .modifiers = kShift, .bytes = ""},
      {.key = 302, .modifiers = 0, .bytes = ""},
      {.key = 302, .modifiers = kShift, .bytes = ""},
      {.key = 335, .modifiers = 0, .bytes = ""},
      {.key = 348, .modifiers = kControl, .bytes = ""},
      {.key = -1, .modifiers = 0, .bytes = ""},
      {.key = -1, .modifiers = kControl | kAlt, .bytes = ""},
      {.key = 0, .modifiers = 0, .bytes = ""},
  };
  for (const Row& row : rows) check(row);
  // Everything between the named ranges and beyond them.
  for (std::int32_t key = 270; key <= 289; ++key)
    for (std::int32_t mods = 0; mods < 8; ++mods) check({.key = key, .modifiers = mods, .bytes = ""});
}

}  // namespace
}  // namespace velmo::terminal
