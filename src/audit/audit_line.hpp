#pragma once
// The text of one audit line, built before the file's mutex is taken.

#include <chrono>
#include <string>
#include <string_view>

namespace velmo::audit {

// "YYYY-MM-DDTHH:MM:SSZ" in UTC; fractions of a second are cut off.
std::string format_timestamp(std::chrono::system_clock::time_point time);

// {"ts":..,"event":..[,members of details]} followed by "\n". The event is a
// JSON string (invalid UTF-8 replaced by U+FFFD); details that parse as a
// JSON object with members add those members in their order, compactly,
// except "ts" and "event", which would shadow the line's own keys. Any other
// details are left out. Throws only std::bad_alloc.
std::string format_line(std::string_view timestamp, std::string_view event, std::string_view details);

}  // namespace velmo::audit
