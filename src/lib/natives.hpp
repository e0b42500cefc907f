/*
 * Declares the functions the JVM calls directly, noexcept because a C++ exception must not reach
 * it. A session begins with nativeCreate, whose result the other session natives take as their
 * handle, and 0 means there is no session.
 */
#pragma once
// The 13 entry points of io.corvane.velmo.nativelib.NativeTerminal. They are
// reachable only through the registration table; none is exported.

#include <jni.h>

namespace velmo::lib {

// Session natives.
jlong nativeCreate(JNIEnv* env, jclass, jint cols, jint rows, jfloat font_size, jstring shell,
                   jstring working_directory, jstring backend_name) noexcept;
// The handle is dead after this call and must not be given to a session native again.
void nativeDestroy(JNIEnv* env, jclass, jlong handle) noexcept;
void nativeSendText(JNIEnv* env, jclass, jlong handle, jstring text) noexcept;
void nativeSendKey(JNIEnv* env, jclass, jlong handle, jint key, jint modifiers) noexcept;
// `buffer` must be a direct ByteBuffer; otherwise the result is false.
jboolean nativeGetPixelData(JNIEnv* env, jclass, jlong handle, jobject buffer) noexcept;
// Pixel width, pixel height, cell width and cell height, in that order.
jintArray nativeGetDimensions(JNIEnv* env, jclass, jlong handle) noexcept;
void nativeResize(JNIEnv* env, jclass, jlong handle, jint cols, jint rows) noexcept;
jboolean nativePollPty(JNIEnv* env, jclass, jlong handle) noexcept;
jboolean nativeIsAlive(JNIEnv* env, jclass, jlong handle) noexcept;
void nativeScroll(JNIEnv* env, jclass, jlong handle, jint delta) noexcept;

// Audit natives.
void nativeInitAudit(JNIEnv* env, jclass, jstring path) noexcept;
void nativeAuditEvent(JNIEnv* env, jclass, jlong handle, jstring event, jstring details) noexcept;
void nativeAuditEventGlobal(JNIEnv* env, jclass, jstring event, jstring details) noexcept;

}  // namespace velmo::lib
