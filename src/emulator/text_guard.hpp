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
//   bound and is walked on every write. After kMaxMarks marks the rest are
//   dropped; our cells keep no marks, so nothing on the screen changes.

#include <cstddef>
#include <cstdint>

namespace velmo::emulator {

class TextGuard {
 public:
  // Marks kept after one base character.
  static constexpr std::size_t kMaxMarks = 8;

  enum class Stop : std::uint8_t {
    keep,     // the bytes go to libvterm as they are
    control,  // ESC, SO or SI: the caller's own business
    replace,  // the bytes become U+FFFD
    drop,     // the bytes are left out
    end,      // the end of the input (a cut character may be left there)
  };
  struct Found {
    std::size_t at;
    std::size_t length;
    Stop stop;
  };

  // The first place in text bytes[from, size) that needs the caller: ESC,
  // SO, SI, or a character to replace or drop. What lies before it may go
  // to libvterm as it is.
  Found next(const std::uint8_t* bytes, std::size_t from, std::size_t size);
  // The character starting with the byte bytes[0] >= 0x80, `available` bytes
  // at most: keep, replace or drop its first `length` bytes, or `end` when it
  // is cut off by the end of the input (nothing is counted then).
  Found examine(const std::uint8_t* bytes, std::size_t available);

  static constexpr std::uint8_t kReplacement[3] = {0xef, 0xbf, 0xbd};  // U+FFFD

 private:
  std::size_t skip_ascii(const std::uint8_t* bytes, std::size_t from, std::size_t size);
  Found examine_at(const std::uint8_t* bytes, std::size_t available);
  Stop take(char32_t cp);

  std::size_t marks_ = 0;  // combining marks since the last base character
};

// libvterm 0.1.4's own notion of a combining character.
bool vterm_combining(char32_t cp);

}  // namespace velmo::emulator
