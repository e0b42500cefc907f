#pragma once
// A scripted JNI function table for the faults a real JVM does not show.
// Only the functions the library may call are filled; calling any other
// one crashes the test, which is the point.

#include <jni.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velmo::testing {

struct FakeString {
  std::string modified_utf8;
};

struct FakeJni {
  FakeJni();
  ~FakeJni();
  FakeJni(const FakeJni&) = delete;
  FakeJni& operator=(const FakeJni&) = delete;

  JNINativeInterface_ functions{};
  JNIEnv env{};
  JNIInvokeInterface_ invoke{};
  JavaVM vm{};

  // Scripted behaviour.
  jint get_env_result = JNI_OK;
  bool get_env_null = false;
  std::vector<std::string> missing_classes;  // FindClass returns null
  std::vector<std::string> raising_classes;  // FindClass raises (and returns a class)
  jint register_result = JNI_OK;
  bool register_raises = false;
  bool assignable = true;
  bool utf_chars_null = false;
  bool utf_chars_raise = false;
  bool new_int_array_raises = false;
  void* direct_address = nullptr;
  jlong direct_capacity = 0;
  bool read_only = false;           // what the buffer's isReadOnly() answers
  bool method_lookup_raises = false;  // GetMethodID raises (and returns null)

  // What happened.
  bool exception_pending = false;
  std::vector<std::string> calls;
  std::vector<std::string> found_classes;
  std::vector<JNINativeMethod> registered;
  std::vector<std::string> registered_names;
  std::vector<std::string> registered_signatures;
  std::vector<std::string> thrown_messages;
  int live_local_refs = 0;
  int live_utf_chars = 0;
  std::vector<jint> int_array;

  jstring string(std::string modified_utf8);
  jobject object_of_other_class();

 private:
  std::vector<FakeString*> strings_;
};

// Runs `body` with fd 2 pointed at a pipe and returns what it wrote there.
template <typename Body>
std::string capture_stderr(Body&& body);

std::string read_captured_stderr_after(void (*run)(void*), void* context);

template <typename Body>
std::string capture_stderr(Body&& body) {
  return read_captured_stderr_after([](void* context) { (*static_cast<Body*>(context))(); }, &body);
}

}  // namespace velmo::testing
