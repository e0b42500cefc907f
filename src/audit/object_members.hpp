#pragma once
// The members of a JSON object text, copied as the caller wrote them.

#include <string>
#include <string_view>

namespace velmo::audit {

// When `text` is one valid JSON object (RFC 8259, UTF-8, whitespace around
// it allowed), appends ",member" to `out` for each of its members in order
// and returns true. Every token is copied byte for byte (numbers keep their
// digits, strings their escapes, duplicate keys stay); the whitespace
// between tokens is left out, so no line break of the text reaches `out`.
// Members whose key decodes to "ts" or "event" are left out ("\u0074s"
// included). Any other text leaves `out` as it was and returns false.
// One pass over `text`; nesting is tracked on the heap, never by recursion.
// Throws only std::bad_alloc (and then `out` may hold part of the members).
bool append_object_members(std::string& out, std::string_view text);

}  // namespace velmo::audit
