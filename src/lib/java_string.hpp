#pragma once
// Reading a Java string argument into our own UTF-8 copy.

#include <jni.h>

#include <optional>
#include <string>

namespace velmo::lib {

// Empty when an exception is already pending, the reference is null or not a
// java.lang.String, or a JNI call fails; a pending exception is left pending. Throws only bad_alloc.
std::optional<std::string> read_java_string(JNIEnv* env, jstring text);

}  // namespace velmo::lib
