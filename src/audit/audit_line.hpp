#pragma once
// The text of one audit line, built before the file's mutex is taken.

#include <chrono>
#include <string>
#include <string_view>

namespace velmo::audit {

// "YYYY-MM-DDTHH:MM:SSZ" in UTC; fractions of a second are cut off.
std::string format_timestamp(std::chrono::system_clock::time_point time);

// {"ts":..,"event":..[,members of details]} followed by "\n". The event is a
// JSON string (invalid UTF-8 replaced by U+FFFD); details that are one valid
// JSON object add its members as written, in their order (see
// append_object_members: "ts" and "event" members are left out, and so is
// the whitespace between tokens). Any other details are left out. Throws
// only std::bad_alloc.
std::string format_line(std::string_view timestamp, std::string_view event, std::string_view details);

}  // namespace velmo::audit
