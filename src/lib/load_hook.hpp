#pragma once
// What JNI_OnLoad does: bind the natives and report on standard error.

#include <jni.h>

namespace velmo::lib {

// Registers the table on the class with one RegisterNatives call and
// writes one "[Velmo] ..." line to fd 2. Returns JNI_VERSION_1_8 on every
// path; a pending Java exception is left pending.
jint load_hook(JavaVM* vm) noexcept;

}  // namespace velmo::lib
