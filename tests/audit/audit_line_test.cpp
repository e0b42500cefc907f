/*
 * Pins down, byte for byte, the line that format_line builds from a timestamp, an event name and a
 * details text, and the timestamp text from format_timestamp. The tests are mostly tables: a loop
 * formats each row, compares the result with the expected text and then has nlohmann parse it as
 * an independent check. Details that are one valid JSON object are spliced in after the event,
 * while other details vanish without spoiling the line. SCOPED_TRACE puts the row's name into a
 * failure message.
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
  // The 999 ms must be cut off, not rounded, or the seconds would read 08. Month, day, hour,
  // minute and second all have one digit here, so each needs its leading zero.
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
  // Stops right after the event's colon, so each row spells out the quoted event name and all that
  // follows. The line's final "\n" is a separate ordinary literal, since a raw string would hold a
  // backslash and an n instead.
  const std::string head = R"({"ts":"2026-01-02T03:04:05Z","event":)";
  // Invalid UTF-8 is treated differently in the two inputs: in the event a bad byte becomes U+FFFD
  // (EF BF BD), in the details it makes the whole object drop out. Literals such as "a\xFF" "b"
  // are split because a hex escape takes in every hex digit after it, and b is one.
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
      {.name = "deep details kept", .event = "e",
       .details = "{\"a\":" + std::string(1000, '[') + std::string(1000, ']') + "}",
       .expected = head + R"("e","a":)" + std::string(1000, '[') + std::string(1000, ']') + "}\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string line = format_line(ts, row.event, row.details);
    EXPECT_EQ(escaped(line), escaped(row.expected));
    // Without this an empty line would pass the next check: find returns npos, and size() - 1
    // wraps round to the same value.
    ASSERT_FALSE(line.empty());
    // The first line break is also the last byte, so an event name holding a line break cannot
    // start a second record.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    // ordered_json keeps the members as they stand in the text; plain json sorts by key and would
    // put event before ts. With false as the last argument a parse error gives a discarded value,
    // which is no object, instead of an exception.
    const auto parsed = nlohmann::ordered_json::parse(line, nullptr, false);
    ASSERT_TRUE(parsed.is_object());
    auto it = parsed.items().begin();
    EXPECT_EQ(it.key(), "ts");
    ++it;
    EXPECT_EQ(it.key(), "event");
  }
}

// What the details become in the line, exactly. `members` is what follows
// the event; empty means the details are left out.
TEST(AuditLine, DetailsAreCopiedAsWritten) {
  struct Row {
    const char* name;
    std::string details;
    // Begins with its own comma, as in ,"x":1, and leaves out the closing brace, so that it fits
    // straight between the head and "}\n".
    std::string members;
    // Set for 1e400, which overflows a double, and for an escaped surrogate without its partner.
    // The line must still carry both unchanged.
    bool nlohmann_refuses = false;  // valid JSON that nlohmann's own parser rejects
  };
  // 100,000 levels deep, so code that called itself once per level would need as many stack
  // frames.
  const std::string deep = std::string(100'000, '[') + "7" + std::string(100'000, ']');
  std::string deep_objects;
  // Each level adds the five bytes {"k": here and one closing brace below, about 300,000 bytes in
  // all.
  for (int i = 0; i < 50'000; ++i) deep_objects += "{\"k\":";
  deep_objects += "null" + std::string(50'000, '}');
  const Row rows[] = {
      // Numbers keep their digits.
      {.name = "huge integer", .details = R"({"id":123456789012345678901234567890})",
       .members = R"(,"id":123456789012345678901234567890)"},
      {.name = "beyond 64 bits", .details = R"({"id":18446744073709551616})", .members = R"(,"id":18446744073709551616)"},
      {.name = "number forms", .details = R"({"a":1.10,"b":1e2,"c":-0,"d":1E-7,"e":0.5e+3})",
       .members = R"(,"a":1.10,"b":1e2,"c":-0,"d":1E-7,"e":0.5e+3)"},
      {.name = "beyond double", .details = R"({"big":1e400})", .members = R"(,"big":1e400)", .nlohmann_refuses = true},
      // Strings keep their escapes.
      {.name = "escapes", .details = R"({"s":"a\"b\\c\/d\b\f\n\r\t\u00e9\uD83D\uDE00"})",
       .members = R"(,"s":"a\"b\\c\/d\b\f\n\r\t\u00e9\uD83D\uDE00")"},
      {.name = "lone surrogate escape", .details = R"({"s":"\ud800"})", .members = R"(,"s":"\ud800")",
       .nlohmann_refuses = true},
      {.name = "raw UTF-8", .details = "{\"s\":\"gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80\"}",
       .members = ",\"s\":\"gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80\""},
      {.name = "escaped NUL", .details = R"({"s":"a\u0000b"})", .members = R"(,"s":"a\u0000b")"},
      // Members stay as written, in their order.
      {.name = "duplicate keys", .details = R"({"a":1,"a":2,"b":3})", .members = R"(,"a":1,"a":2,"b":3)"},
      {.name = "nested", .details = R"({"p":{"q":[1,{"r":[]},{}],"ts":"inner"},"e":[[],[null,false]]})",
       .members = R"(,"p":{"q":[1,{"r":[]},{}],"ts":"inner"},"e":[[],[null,false]])"},
      {.name = "whitespace between tokens goes, line breaks too",
       .details = "\r\n { \"a\" :\t[ 1 ,\n 2 ] ,\n\"b\" : { \"c\" : \"x y\" } } \n",
       .members = R"(,"a":[1,2],"b":{"c":"x y"})"},
      {.name = "100000 nested arrays", .details = "{\"d\":" + deep + "}", .members = ",\"d\":" + deep},
      {.name = "50000 nested objects", .details = "{\"d\":" + deep_objects + "}", .members = ",\"d\":" + deep_objects},
      // The line's own keys cannot be forged, however they are spelt.
      {.name = "ts and event", .details = R"({"ts":"1970","x":1,"event":"forged"})", .members = R"(,"x":1)"},
      {.name = "escaped reserved keys", .details = R"({"\u0074s":1,"\u0065v\u0065nt":2,"\/ts":3,"e\u0076ent":{}})",
       .members = R"(,"\/ts":3)"},
      {.name = "near misses kept", .details = R"({"TS":1,"ts ":2,"events":3,"":4,"t\u0073x":5})",
       .members = R"(,"TS":1,"ts ":2,"events":3,"":4,"t\u0073x":5)"},
      {.name = "only reserved keys", .details = R"({"ts":1,"event":2})", .members = ""},
      // Anything but one valid object is left out.
      {.name = "empty", .details = "", .members = ""},
      {.name = "whitespace only", .details = " \n", .members = ""},
      {.name = "array", .details = "[1]", .members = ""},
      {.name = "string", .details = R"("{}")", .members = ""},
      {.name = "two objects", .details = R"({"a":1}{"b":2})", .members = ""},
      {.name = "trailing text", .details = R"({"a":1} x)", .members = ""},
      {.name = "trailing comma", .details = R"({"a":1,})", .members = ""},
      {.name = "trailing comma in array", .details = R"({"a":[1,]})", .members = ""},
      {.name = "missing colon", .details = R"({"a" 1})", .members = ""},
      {.name = "missing value", .details = R"({"a":})", .members = ""},
      {.name = "unquoted key", .details = R"({a:1})", .members = ""},
      {.name = "single quotes", .details = R"({'a':1})", .members = ""},
      {.name = "unclosed object", .details = R"({"a":{"b":1})", .members = ""},
      {.name = "unclosed array", .details = R"({"a":[1})", .members = ""},
      {.name = "mismatched closer", .details = R"({"a":[1}})", .members = ""},
      {.name = "unclosed string", .details = R"({"a":"b})", .members = ""},
      {.name = "leading zero", .details = R"({"a":01})", .members = ""},
      {.name = "plus sign", .details = R"({"a":+1})", .members = ""},
      {.name = "bare point", .details = R"({"a":.5})", .members = ""},
      {.name = "point without digits", .details = R"({"a":1.})", .members = ""},
      {.name = "exponent without digits", .details = R"({"a":1e+})", .members = ""},
      {.name = "NaN", .details = R"({"a":NaN})", .members = ""},
      {.name = "misspelt literal", .details = R"({"a":tru})", .members = ""},
      {.name = "comment", .details = "{\"a\":1 /* no */}", .members = ""},
      {.name = "bad escape", .details = R"({"a":"\x41"})", .members = ""},
      {.name = "short unicode escape", .details = R"({"a":"\u12"})", .members = ""},
      {.name = "raw control character", .details = "{\"a\":\"tab\there\"}", .members = ""},
      {.name = "raw line break in a string", .details = "{\"a\":\"x\ny\"}", .members = ""},
      {.name = "raw NUL", .details = std::string("{\"a\":\"\0\"}", 8), .members = ""},
      {.name = "invalid UTF-8", .details = "{\"a\":\"\xFF\"}", .members = ""},
      {.name = "overlong UTF-8", .details = "{\"a\":\"\xC0\xAF\"}", .members = ""},
      {.name = "UTF-8 surrogate", .details = "{\"a\":\"\xED\xA0\x80\"}", .members = ""},
      {.name = "cut UTF-8", .details = "{\"a\":\"\xE2\x82\"}", .members = ""},
      {.name = "byte order mark", .details = "\xEF\xBB\xBF{\"a\":1}", .members = ""},
      {.name = "deep but unclosed", .details = "{\"d\":" + std::string(100'000, '['), .members = ""},
  };
  // Unlike the head in the Forms test, this one already includes the event's value, because every
  // row here logs the event "e".
  const std::string head = R"({"ts":"2026-01-02T03:04:05Z","event":"e")";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string line = format_line("2026-01-02T03:04:05Z", "e", row.details);
    // For the row "ts and event" this gives the head, then ,"x":1 and the closing brace. With
    // empty members the brace follows the event directly.
    const std::string expected = head + row.members + "}\n";
    // A failing EXPECT_EQ prints both strings, which for the deeply nested rows would be hundreds
    // of thousands of characters. Those lines are compared with == and report only their sizes.
    if (line.size() < 400) {
      EXPECT_EQ(escaped(line), escaped(expected));
    } else {
      EXPECT_TRUE(line == expected) << "line of " << line.size() << " bytes, expected " << expected.size();
    }
    // Repeated keys do not fail this: nlohmann keeps one of them and still returns an object. The
    // text comparison above is what shows that both were copied.
    if (!row.nlohmann_refuses && line.size() < 400) {
      EXPECT_TRUE(nlohmann::json::parse(line, nullptr, false).is_object());
    }
  }
}

// About 1 MB of details, every member kept as written and in order.
TEST(AuditLine, AMegabyteOfMembers) {
  std::string members;
  // Even numbers give members like ,"k0":0.50, whose trailing zero would be lost if the number
  // were parsed and printed again. Odd ones give ,"k1":"v\n" with the escape as two characters.
  for (int i = 0; i < 80'000; ++i)
    members += ",\"k" + std::to_string(i) + "\":" + (i % 2 == 0 ? std::to_string(i) + ".50" : "\"v\\n\"");
  std::string details = members;
  // The leading comma of the first member becomes the opening brace, so the same text serves as
  // input and, with its comma, as the expected output.
  details[0] = '{';
  details += '}';
  // Keeps the test honest about its size: the loop gives about 1.3 MB, and a smaller count or
  // shorter members could fall below the megabyte.
  ASSERT_GT(details.size(), 1'000'000u);
  const std::string line = format_line("2026-01-02T03:04:05Z", "bulk", details);
  EXPECT_TRUE(line == R"({"ts":"2026-01-02T03:04:05Z","event":"bulk")" + members + "}\n");
  const auto parsed = nlohmann::json::parse(line, nullptr, false);
  ASSERT_TRUE(parsed.is_object());
  // The 80,000 members plus ts and event. The keys are all different, so none of them can have
  // merged in the parsed object.
  EXPECT_EQ(parsed.size(), 80'002u);
}

}  // namespace
}  // namespace velmo::audit
