/*
 * Runs load_hook against a FakeJni and checks what can be observed from outside: the returned
 * version, the line on stderr, the natives registered and the exception left pending. One test
 * follows the successful path call by call; a table then breaks the steps in turn, from GetEnv
 * through FindClass to RegisterNatives. The version is the same in success and failure, so the
 * stderr line is what tells the outcomes apart.
 */
#include "fake_jni.hpp"
#include "lib/load_hook.hpp"
#include "lib/native_table.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace velmo::lib {
namespace {

using testing::FakeJni;

constexpr const char* kClass = "io/corvane/velmo/nativelib/NativeTerminal";

TEST(LoadHook, RegistersThe13NativesInTableOrder) {
  FakeJni jni;
  jint version = 0;
  const std::string err = testing::capture_stderr([&] { version = load_hook(&jni.vm); });
  // JNI_VERSION_1_8 as a number; GetEnv itself is asked for 65537, which is 0x00010001 or
  // JNI_VERSION_1_1.
  EXPECT_EQ(version, 0x00010008);
  EXPECT_EQ(err, "[Velmo] Registered 13 native methods for io/corvane/velmo/nativelib/NativeTerminal\n");
  const std::vector<std::string> calls = {"GetEnv 65537", std::string("FindClass ") + kClass, "RegisterNatives 13"};
  // An exact list: a further call that the fake records, or another order, fails here.
  EXPECT_EQ(jni.calls, calls);
  const std::vector<std::string> names = {
      "nativeCreate",    "nativeDestroy",     "nativeSendText", "nativeSendKey",   "nativeGetPixelData",
      "nativeGetDimensions", "nativeResize",  "nativePollPty",  "nativeIsAlive",   "nativeScroll",
      "nativeInitAudit", "nativeAuditEvent",  "nativeAuditEventGlobal"};
  // Entry i belongs to names[i]. The first reads as two ints, a float and three Strings, returning
  // a long.
  const std::vector<std::string> signatures = {
      "(IIFLjava/lang/String;Ljava/lang/String;Ljava/lang/String;)J",
      "(J)V",
      "(JLjava/lang/String;)V",
      "(JII)V",
      "(JLjava/nio/ByteBuffer;)Z",
      "(J)[I",
      "(JII)V",
      "(J)Z",
      "(J)Z",
      "(JI)V",
      "(Ljava/lang/String;)V",
      "(JLjava/lang/String;Ljava/lang/String;)V",
      "(Ljava/lang/String;Ljava/lang/String;)V"};
  EXPECT_EQ(jni.registered_names, names);
  EXPECT_EQ(jni.registered_signatures, signatures);
  // The addresses are only checked for null, since the functions behind them are not called here.
  for (const auto& record : jni.registered) EXPECT_NE(record.fnPtr, nullptr) << record.name;
  EXPECT_FALSE(jni.exception_pending);
}

TEST(LoadHook, FailurePaths) {
  struct Row {
    const char* name;
    std::function<void(FakeJni&)> script;
    std::string expected_line;
    // True when RegisterNatives is reached, even if it then fails; rows that leave out a flag get
    // false.
    bool registers;
    bool exception_left_pending;
  };
  // A null result, a raised exception and an absent table entry all end in this one line.
  const std::string class_missing = std::string("[Velmo] Failed to find class ") + kClass + "\n";
  const Row rows[] = {
      {.name = "GetEnv fails",
       .script = [](FakeJni& jni) { jni.get_env_result = JNI_EVERSION; },
       .expected_line = "[Velmo] Failed to get JNI env in JNI_OnLoad\n"},
      {.name = "GetEnv yields no environment",
       .script = [](FakeJni& jni) { jni.get_env_null = true; },
       .expected_line = "[Velmo] Failed to get JNI env in JNI_OnLoad\n"},
      {.name = "VM without GetEnv",
       .script = [](FakeJni& jni) { jni.invoke.GetEnv = nullptr; },
       .expected_line = "[Velmo] Failed to get JNI env in JNI_OnLoad\n"},
      {.name = "class absent, null result",
       .script = [](FakeJni& jni) { jni.missing_classes = {kClass}; },
       .expected_line = class_missing},
      {.name = "class absent, exception raised",
       .script = [](FakeJni& jni) { jni.raising_classes = {kClass}; },
       .expected_line = class_missing,
       .exception_left_pending = true},
      {.name = "environment without FindClass",
       .script = [](FakeJni& jni) { jni.functions.FindClass = nullptr; },
       .expected_line = class_missing},
      {.name = "environment without ExceptionCheck",
       .script = [](FakeJni& jni) { jni.functions.ExceptionCheck = nullptr; },
       .expected_line = class_missing},
      {.name = "environment without a function table",
       .script = [](FakeJni& jni) { jni.env.functions = nullptr; },
       .expected_line = class_missing},
      {.name = "null RegisterNatives entry",
       .script = [](FakeJni& jni) { jni.functions.RegisterNatives = nullptr; },
       .expected_line = "[Velmo] Failed to register native methods: JNIEnv null method pointer for RegisterNatives\n"},
      {.name = "RegisterNatives fails without raising",
       .script = [](FakeJni& jni) { jni.register_result = JNI_ERR; },
       .expected_line = "[Velmo] Failed to register native methods: JNI call failed\n",
       .registers = true},
      {.name = "RegisterNatives fails and raises",
       .script =
           [](FakeJni& jni) {
             // With both faults set, the exception decides the message, not the result code.
             jni.register_result = JNI_ERR;
             jni.register_raises = true;
           },
       .expected_line = "[Velmo] Failed to register native methods: Java exception was thrown\n",
       .registers = true,
       .exception_left_pending = true},
      {.name = "RegisterNatives succeeds but raises",
       .script = [](FakeJni& jni) { jni.register_raises = true; },
       .expected_line = "[Velmo] Failed to register native methods: Java exception was thrown\n",
       .registers = true,
       .exception_left_pending = true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new fake per row keeps faults and records from carrying over; the script runs after the
    // constructor because it overwrites entries filled there.
    FakeJni jni;
    row.script(jni);
    jint version = 0;
    const std::string err = testing::capture_stderr([&] { version = load_hook(&jni.vm); });
    EXPECT_EQ(version, JNI_VERSION_1_8);
    EXPECT_EQ(err, row.expected_line);
    // The fake stores the records before it returns its result, so a failed registration still
    // counts 13.
    EXPECT_EQ(jni.registered.size(), row.registers ? 13u : 0u);
    // A raised exception is still pending after the hook returns; it is not cleared on the way.
    EXPECT_EQ(jni.exception_pending, row.exception_left_pending);
  }
}

TEST(LoadHook, NullVm) {
  // A null VM gives the same line and version as a failing GetEnv.
  const std::string err = testing::capture_stderr([] { EXPECT_EQ(load_hook(nullptr), JNI_VERSION_1_8); });
  EXPECT_EQ(err, "[Velmo] Failed to get JNI env in JNI_OnLoad\n");
}

}  // namespace
}  // namespace velmo::lib
