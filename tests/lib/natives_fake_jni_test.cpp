// The natives' JNI side where a real JVM cannot be made to fail.

#include "audit/audit_slot.hpp"
#include "fake_jni.hpp"
#include "lib/java_string.hpp"
#include "lib/natives.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmo::lib {
namespace {

using testing::FakeJni;

TEST(JavaString, ReadFailuresAndSuccess) {
  struct Row {
    const char* name;
    std::function<void(FakeJni&)> script;
    bool null_reference = false;
    bool other_class = false;
    // Left out of a row, this is nullopt: the read is expected to give no string.
    std::optional<std::string> expected;
    bool exception_left_pending = false;
  };
  const Row rows[] = {
      {.name = "read", .script = [](FakeJni&) {}, .expected = "h\xC3\xA9llo\xF0\x9F\x98\x80"},
      {.name = "String class missing",
       .script = [](FakeJni& jni) { jni.missing_classes = {"java/lang/String"}; }},
      {.name = "String class lookup raises",
       .script = [](FakeJni& jni) { jni.raising_classes = {"java/lang/String"}; },
       .exception_left_pending = true},
      {.name = "null reference", .script = [](FakeJni&) {}, .null_reference = true},
      {.name = "not a String", .script = [](FakeJni&) {}, .other_class = true},
      {.name = "not assignable", .script = [](FakeJni& jni) { jni.assignable = false; }},
      {.name = "GetStringUTFChars null", .script = [](FakeJni& jni) { jni.utf_chars_null = true; }},
      {.name = "GetStringUTFChars raises",
       .script = [](FakeJni& jni) { jni.utf_chars_raise = true; },
       .exception_left_pending = true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new fake for each row, so the counters and the pending flag start clean and no script
    // carries over.
    FakeJni jni;
    row.script(jni);
    // The last six bytes are a surrogate pair in modified UTF-8; the successful row expects them
    // back as the four bytes F0 9F 98 80.
    jstring text = jni.string("h\xC3\xA9llo\xED\xA0\xBD\xED\xB8\x80");
    if (row.null_reference) text = nullptr;
    // This object is a bare token with no string behind it. The class check has to turn it away
    // before GetStringUTFChars, which would read it as a FakeString.
    if (row.other_class) text = static_cast<jstring>(jni.object_of_other_class());
    EXPECT_EQ(read_java_string(&jni.env, text), row.expected);
    EXPECT_EQ(jni.exception_pending, row.exception_left_pending);
    // Both counts must return to zero on the failure paths too: the characters are released and
    // the class references deleted however the read ends.
    EXPECT_EQ(jni.live_utf_chars, 0);
    EXPECT_EQ(jni.live_local_refs, 0);
  }
}

TEST(JavaString, NothingIsCalledWhileAnExceptionIsPending) {
  FakeJni jni;
  jni.exception_pending = true;
  EXPECT_EQ(read_java_string(&jni.env, jni.string("text")), std::nullopt);
  // JNI allows few calls while an exception is pending. ExceptionCheck is one of them, and the
  // fake does not record it, so the list stays empty even if the library asks.
  EXPECT_TRUE(jni.calls.empty());
  EXPECT_TRUE(jni.exception_pending);
}

TEST(SessionNatives, CreateMakesNoSessionWhenAReadRaises) {
  FakeJni jni;
  jni.utf_chars_raise = true;
  const jlong handle = nativeCreate(&jni.env, nullptr, 80, 24, 16.0f, jni.string("/bin/bash"), jni.string("/tmp"),
                                    jni.string("plain"));
  EXPECT_EQ(handle, 0);
  EXPECT_TRUE(jni.exception_pending);
  EXPECT_TRUE(jni.thrown_messages.empty()) << "the pending exception is the one Java sees";
  // Three strings were passed, but reading stops at the first that raises; going on would call JNI
  // with an exception pending.
  EXPECT_EQ(std::count(jni.calls.begin(), jni.calls.end(), "GetStringUTFChars"), 1);
}

TEST(SessionNatives, HandleZero) {
  FakeJni jni;
  JNIEnv* env = &jni.env;
  // 0 is also what a failed nativeCreate returns, so Java code may pass it on; each call here has
  // to do nothing or answer false.
  nativeDestroy(env, nullptr, 0);
  nativeSendText(env, nullptr, 0, jni.string("ignored"));
  nativeSendKey(env, nullptr, 0, 265, 0);
  nativeResize(env, nullptr, 0, 100, 30);
  nativeScroll(env, nullptr, 0, 5);
  EXPECT_EQ(nativePollPty(env, nullptr, 0), JNI_FALSE);
  EXPECT_EQ(nativeIsAlive(env, nullptr, 0), JNI_FALSE);
  EXPECT_EQ(nativeGetPixelData(env, nullptr, 0, jni.object_of_other_class()), JNI_FALSE);
  // Has to come before nativeGetDimensions, which records a NewIntArray call even for handle 0.
  EXPECT_TRUE(jni.calls.empty()) << "handle 0 reads no argument and touches no buffer";
  const jintArray dimensions = nativeGetDimensions(env, nullptr, 0);
  EXPECT_NE(dimensions, nullptr);
  // The fake fills a new array with -1, so the four zeros were really written.
  EXPECT_EQ(jni.int_array, (std::vector<jint>{0, 0, 0, 0}));
}

TEST(SessionNatives, DimensionArrayThatCannotBeMade) {
  FakeJni jni;
  jni.new_int_array_raises = true;
  EXPECT_EQ(nativeGetDimensions(&jni.env, nullptr, 0), nullptr);
  EXPECT_TRUE(jni.exception_pending);
  // No SetIntArrayRegion follows: there is no array to fill, and the exception is already pending.
  EXPECT_EQ(jni.calls, std::vector<std::string>{"NewIntArray 4"});
}

TEST(SessionNatives, FailedCreateThrowsOneRuntimeException) {
  FakeJni jni;
  // The backend name carries a supplementary character: the message goes to
  // the JVM in modified UTF-8.
  const jlong handle = nativeCreate(&jni.env, nullptr, 80, 24, 16.0f, nullptr, jni.string("/tmp"),
                                    jni.string("nope\xED\xA0\xBD\xED\xB8\x80"));
  EXPECT_EQ(handle, 0);
  ASSERT_EQ(jni.thrown_messages.size(), 1u);
  // The name was decoded on the way in and encoded again for the message, so the surrogate pair
  // comes out byte for byte as it went in. The null string passed before it is not what the error
  // is about.
  EXPECT_EQ(jni.thrown_messages[0], "Unknown backend: nope\xED\xA0\xBD\xED\xB8\x80");
  EXPECT_TRUE(jni.exception_pending);
  // Covers the failure path as well: the strings read and the exception class looked up are all
  // given back.
  EXPECT_EQ(jni.live_local_refs, 0);
  EXPECT_EQ(jni.live_utf_chars, 0);
}

TEST(SessionNatives, FailedCreateWithoutTheExceptionClass) {
  FakeJni jni;
  // The fake's FindClass returns null here without raising, so there is no class to throw with,
  // and the caller learns of the failure only from the handle 0.
  jni.missing_classes = {"java/lang/RuntimeException"};
  EXPECT_EQ(nativeCreate(&jni.env, nullptr, 80, 24, 16.0f, nullptr, nullptr, jni.string("nope")), 0);
  EXPECT_TRUE(jni.thrown_messages.empty());
  EXPECT_FALSE(jni.exception_pending);
}

// The buffer is asked whether it takes writes; one that says no, or that
// cannot be asked, gets nothing.
TEST(SessionNatives, PixelsGoOnlyIntoABufferThatTakesWrites) {
  struct Row {
    const char* name;
    bool read_only = false;
    bool lookup_raises = false;
    jboolean expected;
  };
  const Row rows[] = {
      {.name = "writable", .expected = JNI_TRUE},
      {.name = "read-only", .read_only = true, .expected = JNI_FALSE},
      {.name = "isReadOnly cannot be found", .lookup_raises = true, .expected = JNI_FALSE},
  };
  FakeJni jni;
  // One session serves all the rows; only the script of the fake changes between them.
  const jlong handle =
      nativeCreate(&jni.env, nullptr, 20, 5, 16.0f, jni.string("/bin/sh"), jni.string("/tmp"), jni.string("plain"));
  ASSERT_NE(handle, 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Filled with a marker byte so that any write shows up as a changed byte. The 64 bytes are
    // also the capacity reported below, and a writable buffer this small still counts as a
    // success.
    std::vector<std::uint8_t> memory(64, 0x5a);
    // Cleared for each row, so the count of GetMethodID below covers this call alone: the buffer
    // is asked again each time.
    jni.calls.clear();
    jni.exception_pending = false;
    jni.direct_address = memory.data();
    jni.direct_capacity = static_cast<jlong>(memory.size());
    jni.read_only = row.read_only;
    jni.method_lookup_raises = row.lookup_raises;
    EXPECT_EQ(nativeGetPixelData(&jni.env, nullptr, handle, jni.object_of_other_class()), row.expected);
    const bool written = std::any_of(memory.begin(), memory.end(), [](std::uint8_t b) { return b != 0x5a; });
    EXPECT_EQ(written, row.expected == JNI_TRUE);
    EXPECT_EQ(jni.exception_pending, row.lookup_raises) << "an exception raised by the lookup stays pending";
    EXPECT_EQ(std::count(jni.calls.begin(), jni.calls.end(), "GetMethodID isReadOnly ()Z"), 1);
    EXPECT_EQ(jni.live_local_refs, 0);
  }
  // The last row leaves its exception pending; it is cleared so that the session is destroyed in a
  // normal state.
  jni.exception_pending = false;
  nativeDestroy(&jni.env, nullptr, handle);
}

TEST(AuditNatives, NothingIsWrittenForAFailedRead) {
  std::string pattern = "/tmp/velmo-audit-natives-XXXXXX";
  // mkdtemp writes the chosen name over the six X characters in place, so it needs the writable
  // buffer of a string.
  const std::string dir = ::mkdtemp(pattern.data());
  const std::string path = dir + "/audit.log";
  FakeJni jni;
  JNIEnv* env = &jni.env;
  nativeAuditEventGlobal(env, nullptr, jni.string("before init"), jni.string(""));
  // A null path sets up no logger, and the event sent before it had nowhere to go. Only the second
  // call, with a real path, starts the log.
  nativeInitAudit(env, nullptr, nullptr);
  EXPECT_EQ(audit::audit_logger(), nullptr);
  nativeInitAudit(env, nullptr, jni.string(path));
  ASSERT_NE(audit::audit_logger(), nullptr);
  // Of the four events sent from here on, only the one named kept is written: one has a null name,
  // one has null details, and the last cannot be read because the script makes GetStringUTFChars
  // return null.
  nativeAuditEventGlobal(env, nullptr, nullptr, jni.string("{}"));
  nativeAuditEventGlobal(env, nullptr, jni.string("no details"), nullptr);
  nativeAuditEvent(env, nullptr, 0, jni.string("kept"), jni.string(R"({"k":1})"));
  jni.utf_chars_null = true;
  nativeAuditEvent(env, nullptr, 0, jni.string("unreadable"), jni.string(""));
  // The logger is still in place while the file is read, so a line has to reach the file by the
  // time the native returns, not when the log is closed.
  FILE* file = std::fopen(path.c_str(), "r");
  ASSERT_NE(file, nullptr);
  char buffer[4096] = {};
  const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
  std::fclose(file);
  const std::string text(buffer, n);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  // The members of the details object are merged into the line's own object: {"k":1} becomes "k":1
  // right after the event name. Only the end of the line is compared.
  EXPECT_TRUE(text.ends_with(R"(,"event":"kept","k":1})" "\n")) << text;
  // The file has to go first, as rmdir removes only an empty directory.
  std::remove(path.c_str());
  ::rmdir(dir.c_str());
  EXPECT_EQ(jni.live_local_refs, 0);
}

}  // namespace
}  // namespace velmo::lib
