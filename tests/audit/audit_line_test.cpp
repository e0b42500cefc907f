/*
 * Checks the text of audit records: the timestamp format and the JSON line built from a timestamp,
 * an event name and optional details. The line cases run through one table, which compares the
 * exact bytes and then parses the result again, so that a wrong expectation in the table cannot
 * hide a broken line.
 */
#include "support/escaped.hpp"
#include "audit/audit_line.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

namespace velmo::audit {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::sys_days;

using velmo::test::escaped;

TEST(AuditTimestamp, CutsOffFractionsAndPadsFields) {
  using namespace std::chrono;
  // The 999 milliseconds must be dropped, not rounded up to 05:08. Month, day, hour, minute and
  // second are single digits, so each one needs its leading zero.
  const auto time = sys_days{year{2026} / 3 / 4} + hours{9} + minutes{5} + seconds{7} + milliseconds{999};
  EXPECT_EQ(format_timestamp(time), "2026-03-04T09:05:07Z");
  EXPECT_EQ(format_timestamp(sys_days{year{1999} / 12 / 31} + hours{23} + minutes{59} + seconds{59}),
            "1999-12-31T23:59:59Z");
}

TEST(AuditLine, Forms) {
  struct Row {
    const char* name;
    std::string event;
    std::string details;
    std::string expected;
  };
  const std::string ts = "2026-01-02T03:04:05Z";
  const std::string head = R"({"ts":"2026-01-02T03:04:05Z","event":)";
  // Details that are no JSON object are left out as a whole, and the line still carries the
  // timestamp and the event. Members of a valid object follow the event in their own order,
  // without the spaces between them; "event" and "ts" are dropped there, so details cannot replace
  // the real ones.
  const Row rows[] = {
      {.name = "empty details", .event = "open", .details = "", .expected = head + R"("open"})" "\n"},
      {.name = "empty object", .event = "open", .details = "{}", .expected = head + R"("open"})" "\n"},
      {.name = "not an object", .event = "e", .details = "[1,2]", .expected = head + R"("e"})" "\n"},
      {.name = "not JSON", .event = "e", .details = "hello", .expected = head + R"("e"})" "\n"},
      {.name = "three bytes", .event = "e", .details = "{a}", .expected = head + R"("e"})" "\n"},
      {.name = "unclosed object", .event = "e", .details = R"({"a":1)", .expected = head + R"("e"})" "\n"},
      {.name = "members in order, compact",
       .event = "cmd",
       .details = R"({ "z" : 1, "a" : [ true, null ], "m" : { "k" : "v" } })",
       .expected = head + R"("cmd","z":1,"a":[true,null],"m":{"k":"v"}})" "\n"},
      {.name = "quote and line break escaped",
       .event = "a\"b\nc\\d",
       .details = "",
       .expected = head + R"("a\"b\nc\\d"})" "\n"},
      {.name = "forged line stays inside the string",
       .event = "x\"}\n{\"ts\":\"1970-01-01T00:00:00Z\",\"event\":\"forged",
       .details = "",
       .expected = head + R"("x\"}\n{\"ts\":\"1970-01-01T00:00:00Z\",\"event\":\"forged"})" "\n"},
      {.name = "control characters", .event = std::string("\x01\t", 2), .details = "",
       .expected = head + R"("\u0001\t"})" "\n"},
      {.name = "valid UTF-8 kept", .event = "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80", .details = "",
       .expected = head + "\"gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80\"}\n"},
      {.name = "invalid bytes replaced", .event = "a\xFF" "b", .details = "",
       .expected = head + "\"a\xEF\xBF\xBD" "b\"}\n"},
      {.name = "details with invalid UTF-8 left out", .event = "e", .details = "{\"a\":\"\xFF\"}",
       .expected = head + R"("e"})" "\n"},
      {.name = "reserved keys dropped", .event = "e", .details = R"({"event":"forged","ts":"0","k":2})",
       .expected = head + R"("e","k":2})" "\n"},
      {.name = "very deep details left out", .event = "e",
       .details = "{\"a\":" + std::string(1000, '[') + std::string(1000, ']') + "}",
       .expected = head + R"("e"})" "\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string line = format_line(ts, row.event, row.details);
    EXPECT_EQ(escaped(line), escaped(row.expected));
    // An empty line would pass the next check: find returns npos, and size() - 1 wraps around to
    // the same value.
    ASSERT_FALSE(line.empty());
    // The first line break is also the last character, so one record is exactly one line whatever
    // the event name contains.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    // With exceptions turned off, bad JSON yields a discarded value, which fails the is_object
    // check below. The ordered type keeps the members as written, which the key checks rely on.
    const auto parsed = nlohmann::ordered_json::parse(line, nullptr, false);
    ASSERT_TRUE(parsed.is_object());
    auto it = parsed.items().begin();
    EXPECT_EQ(it.key(), "ts");
    ++it;
    EXPECT_EQ(it.key(), "event");
  }
}

}  // namespace
}  // namespace velmo::audit
