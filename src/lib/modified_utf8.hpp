#pragma once
// Java's modified UTF-8 (what GetStringUTFChars yields) to standard UTF-8.

#include <string>
#include <string_view>

namespace velmo::lib {

// Decodes `bytes` as modified UTF-8: U+0000 as C0 80, a supplementary
// character as two three-byte surrogate halves, which become one four-byte
// sequence. When `bytes` is not valid modified UTF-8 as a whole (a lone
// surrogate half, say), the whole text is decoded as plain UTF-8 instead,
// each invalid sequence becoming U+FFFD (base::sanitize_utf8).
std::string decode_modified_utf8(std::string_view bytes);

// UTF-8 (made valid first) to modified UTF-8, for texts handed to the JVM.
std::string encode_modified_utf8(std::string_view utf8);

}  // namespace velmo::lib
