/*
 * Builds one audit record as a line of JSON text. The fixed keys are written by hand around
 * escaped strings, then the caller's details are parsed and their members written out again, so
 * malformed details can't break the line. Nothing is shared between calls.
 */
#include "audit/audit_line.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <ctime>

namespace velmo::audit {
namespace {

// Deeper details are left out: writing them back is recursive and a Java
// thread's stack is small.
constexpr int kMaxDetailsDepth = 128;

void append_json_string(std::string& out, std::string_view text) {
  out += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void append_members(std::string& out, std::string_view details) {
  bool too_deep = false;
  const nlohmann::ordered_json::parser_callback_t limit_depth =
      [&too_deep](int depth, nlohmann::ordered_json::parse_event_t, nlohmann::ordered_json&) {
        // The flag is needed besides the return value: returning false only discards the deep
        // part, and the rest could still come back as an object.
        if (depth > kMaxDetailsDepth) too_deep = true;
        return !too_deep;
      };
  const auto parsed = nlohmann::ordered_json::parse(details, limit_depth, /*allow_exceptions=*/false);
  // With exceptions off, malformed text gives a discarded value, which is not an object.
  if (too_deep || !parsed.is_object()) return;
  for (const auto& [key, value] : parsed.items()) {
    if (key == "ts" || key == "event") continue;
    out += ',';
    append_json_string(out, key);
    out += ':';
    out += value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  }
}

}  // namespace

std::string format_timestamp(std::chrono::system_clock::time_point time) {
  // Floor rounds down before 1970 too: half a second before the epoch gives 23:59:59.
  const std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                     utc.tm_hour, utc.tm_min, utc.tm_sec);
}

std::string format_line(std::string_view timestamp, std::string_view event, std::string_view details) {
  std::string line = "{\"ts\":";
  append_json_string(line, timestamp);
  line += ",\"event\":";
  append_json_string(line, event);
  append_members(line, details);
  line += "}\n";
  return line;
}

}  // namespace velmo::audit
