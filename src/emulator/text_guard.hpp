#pragma once
// Ground-state text on its way into libvterm 0.1.4, checked character by
// character (ASCII sixteen bytes at a time). Three faults of its UTF-8
// handling are kept away from it:
// - Its decoder keeps a character it has begun across controls, whole
//   escape sequences and FE/FF bytes, so "C2 ESC[A 95" still decodes to
//   U+0095. Ill-formed UTF-8 therefore never reaches it: each maximal
//   ill-formed part becomes U+FFFD, and every character it sees is whole.
// - It gives a C1 control (U+0080..U+009F) a width of -1 and moves its
//   cursor left past column 0; HTS or TBC there write before its tab-stop
//   array. C1 controls arrive only from broken text (programs use the 7-bit
//   forms, and libvterm itself ignores 8-bit C1 in UTF-8 mode), so they are
//   dropped.
// - It keeps every combining mark of a glyph in a buffer that grows without
//   bound and is walked on every write, and it joins a mark to the glyph
//   before it only within one write (a mark that begins a write after a
//   glyph in the last column starts a new line). Our cells keep no marks,
//   so none reaches it: the screen is the same, whatever the reads.

#include <cstddef>
#include <cstdint>

namespace velmo::emulator {

class TextGuard {
 public:
  enum class Stop : std::uint8_t {
    keep,     // the bytes go to libvterm as they are
    control,  // a C0 control or DEL: the caller's own business
    replace,  // the bytes become U+FFFD
    drop,     // the bytes are left out
    end,      // the end of the input (a cut character may be left there)
  };
  struct Found {
    std::size_t at;
    std::size_t length;
    Stop stop;
    bool ascii = true;  // for next(): the text before `at` is ASCII only
  };

  // The first place in text bytes[from, size) that needs the caller: a
  // control, or a character to replace or drop. What lies before it is
  // printable text, well formed.
  static Found next(const std::uint8_t* bytes, std::size_t from, std::size_t size);
  // The character starting with the byte bytes[0] >= 0x80, `available` bytes
  // at most: keep, replace or drop its first `length` bytes, or `end` when it
  // is cut off by the end of the input.
  static Found examine(const std::uint8_t* bytes, std::size_t available);

  static constexpr std::uint8_t kReplacement[3] = {0xef, 0xbf, 0xbd};  // U+FFFD
};

// libvterm 0.1.4's own notion of a combining character.
bool vterm_combining(char32_t cp);

}  // namespace velmo::emulator
