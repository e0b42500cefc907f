/*
 * Formats an audit event as one JSON line, with the fixed keys first and the caller's members
 * spliced in after them.
 */
#include "audit/audit_line.hpp"

#include "audit/object_members.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <ctime>

namespace velmo::audit {
namespace {

// dump adds the quotes and escapes control characters, so a newline in `text` cannot split the
// line.
void append_json_string(std::string& out, std::string_view text) {
  out += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string format_timestamp(std::chrono::system_clock::time_point time) {
  const std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                     utc.tm_hour, utc.tm_min, utc.tm_sec);
}

std::string format_line(std::string_view timestamp, std::string_view event, std::string_view details) {
  std::string line;
  line.reserve(timestamp.size() + event.size() + details.size() + 32);
  line += "{\"ts\":";
  append_json_string(line, timestamp);
  line += ",\"event\":";
  append_json_string(line, event);
  // Kept members bring their own leading comma; rejected details leave `line` unchanged, so the
  // result needs no check.
  append_object_members(line, details);
  line += "}\n";
  return line;
}

}  // namespace velmo::audit
