/*
 * Lets Java create, feed, resize, poll, draw and destroy terminal sessions. Creation moves a
 * session's ownership into a handle, which the other natives turn back into a pointer; for handle
 * 0 they do nothing, or return false or zeros. A handle must be destroyed once and not used
 * afterwards. Input ends in the session's write, while a frame is rendered and then copied into a
 * buffer that Java supplies. A failed creation is raised as a Java exception.
 */
#include "lib/guard.hpp"
#include "lib/java_string.hpp"
#include "lib/local_ref.hpp"
#include "lib/modified_utf8.hpp"
#include "lib/natives.hpp"
#include "lib/session_handle.hpp"
#include "terminal/key_encoding.hpp"
#include "terminal/session.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>
#include <string>

namespace velmo::lib {
namespace {

constexpr const char* kOutOfMemory = "Failed to create session: out of memory";

// The one exception of the library: java/lang/RuntimeException with a
// message already in modified UTF-8.
void throw_runtime_exception(JNIEnv* env, const char* java_message) {
  const jclass exception_class = env->FindClass("java/lang/RuntimeException");
  // When the class cannot be found, the exception FindClass raised stays pending and reaches Java
  // in place of this one.
  if (env->ExceptionCheck() || exception_class == nullptr) return;
  env->ThrowNew(exception_class, java_message);
  // DeleteLocalRef is among the few JNI calls allowed while an exception is pending.
  env->DeleteLocalRef(exception_class);
}

void throw_runtime_exception(JNIEnv* env, const std::string& message) {
  // The encoded temporary lives until the whole call ends, so the pointer stays valid through
  // ThrowNew.
  throw_runtime_exception(env, encode_modified_utf8(message).c_str());
}

// Whether a direct buffer refuses writes (a view from asReadOnlyBuffer(),
// a file mapped READ_ONLY): JNI hands out its address all the same, so the
// buffer is asked. A buffer that cannot be asked counts as read-only.
bool is_read_only(JNIEnv* env, jobject buffer) {
  const LocalRef buffer_class(env, env->GetObjectClass(buffer));
  if (buffer_class.get() == nullptr) return true;
  const jmethodID method = env->GetMethodID(static_cast<jclass>(buffer_class.get()), "isReadOnly", "()Z");
  if (env->ExceptionCheck() || method == nullptr) return true;
  const jboolean read_only = env->CallBooleanMethod(buffer, method);
  // If isReadOnly itself raised, its result means nothing; the exception stays pending for Java to
  // see.
  return env->ExceptionCheck() || read_only != JNI_FALSE;
}

jlong create_session(JNIEnv* env, jint cols, jint rows, jfloat font_size, jstring shell, jstring working_directory,
                     jstring backend_name) {
  // A null string becomes empty text and creation goes on. Once one read leaves an exception
  // pending, the later reads return at once without touching their strings.
  const std::string shell_text = read_java_string(env, shell).value_or("");
  const std::string directory_text = read_java_string(env, working_directory).value_or("");
  const std::string backend_text = read_java_string(env, backend_name).value_or("");
  // A read that raised: Java would never see the handle, so no session is made.
  if (env->ExceptionCheck()) return 0;
  auto session = terminal::Session::create(cols, rows, font_size, shell_text, directory_text, backend_text);
  if (!session) {
    throw_runtime_exception(env, session.error());
    return 0;
  }
  // From here the handle alone owns the session, and nativeDestroy has to take it back.
  return to_handle(std::move(*session));
}

std::span<const std::uint8_t> as_bytes(const std::string& text) {
  // Nothing is copied: the span points into text, which must outlive it.
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

jlong nativeCreate(JNIEnv* env, jclass, jint cols, jint rows, jfloat font_size, jstring shell,
                   jstring working_directory, jstring backend_name) noexcept {
  // The guarded helper would turn bad_alloc into a silent 0, so this native has its own handlers.
  // Other C++ exceptions do end as 0 with nothing raised here.
  try {
    return create_session(env, cols, rows, font_size, shell, working_directory, backend_name);
  } catch (const std::bad_alloc&) {
    // Also here a failed create raises; the message needs no memory of ours.
    if (!env->ExceptionCheck()) throw_runtime_exception(env, kOutOfMemory);
  } catch (...) {
  }
  return 0;
}

void nativeDestroy(JNIEnv*, jclass, jlong handle) noexcept {
  guarded([&] {
    // The unique_ptr takes back the ownership that to_handle released.
    if (terminal::Session* session = from_handle(handle))
      terminal::Session::destroy(std::unique_ptr<terminal::Session>(session));
  });
}

void nativeSendText(JNIEnv* env, jclass, jlong handle, jstring text) noexcept {
  guarded([&] {
    terminal::Session* session = from_handle(handle);
    if (session == nullptr) return;
    const auto utf8 = read_java_string(env, text);
    // A null string sends nothing, whereas an empty one still reaches write, with zero bytes.
    if (!utf8) return;
    session->write(as_bytes(*utf8));
  });
}

void nativeSendKey(JNIEnv*, jclass, jlong handle, jint key, jint modifiers) noexcept {
  guarded([&] {
    terminal::Session* session = from_handle(handle);
    // Checked before encoding, so a key for a session that is no longer alive is dropped.
    if (session == nullptr || !session->alive()) return;
    const terminal::EncodedKey encoded = terminal::encode_key(key, modifiers);
    if (encoded.empty()) return;
    session->write(encoded.view());
  });
}

jboolean nativeGetPixelData(JNIEnv* env, jclass, jlong handle, jobject buffer) noexcept {
  return guarded(jboolean{JNI_FALSE}, [&]() -> jboolean {
    terminal::Session* session = from_handle(handle);
    if (session == nullptr) return JNI_FALSE;
    // Rendering comes before the buffer checks, so a call with a null or refused buffer still
    // renders.
    session->render();
    if (buffer == nullptr) return JNI_FALSE;
    void* address = env->GetDirectBufferAddress(buffer);
    // The address is null for a buffer that is not direct. It is the start of the buffer's memory,
    // whatever its current position.
    if (address == nullptr || is_read_only(env, buffer)) return JNI_FALSE;
    const jlong capacity = env->GetDirectBufferCapacity(buffer);
    // JNI reports an unknown capacity as -1, which the cast to size_t below would turn into a huge
    // limit.
    if (capacity < 0) return JNI_FALSE;
    // The only copy: straight from the renderer's buffer into Java's memory.
    const std::span<const std::uint8_t> pixels = session->renderer().pixels();
    // A size mismatch is no failure: with 1000 pixel bytes and a capacity of 600, the first 600
    // are copied and the result is still true. In a larger buffer the bytes past the frame keep
    // their old values.
    const std::size_t count = std::min(pixels.size(), static_cast<std::size_t>(capacity));
    if (count > 0) std::memcpy(address, pixels.data(), count);
    return JNI_TRUE;
  });
}

jintArray nativeGetDimensions(JNIEnv* env, jclass, jlong handle) noexcept {
  return guarded(jintArray{nullptr}, [&]() -> jintArray {
    // Handle 0 still yields an array, of four zeros; null comes back only when the array cannot be
    // made or a C++ exception is caught.
    jint sizes[4] = {0, 0, 0, 0};
    if (const terminal::Session* session = from_handle(handle)) {
      const auto& renderer = session->renderer();
      // Each u32 keeps its 32 bits in the Java int.
      sizes[0] = static_cast<jint>(renderer.pixel_width());
      sizes[1] = static_cast<jint>(renderer.pixel_height());
      sizes[2] = static_cast<jint>(renderer.cell_width());
      sizes[3] = static_cast<jint>(renderer.cell_height());
    }
    const jintArray array = env->NewIntArray(4);
    if (env->ExceptionCheck() || array == nullptr) return nullptr;
    env->SetIntArrayRegion(array, 0, 4, sizes);
    env->ExceptionCheck();
    return array;
  });
}

void nativeResize(JNIEnv*, jclass, jlong handle, jint cols, jint rows) noexcept {
  guarded([&] {
    if (terminal::Session* session = from_handle(handle)) session->resize(cols, rows);
  });
}

jboolean nativePollPty(JNIEnv*, jclass, jlong handle) noexcept {
  return guarded(jboolean{JNI_FALSE}, [&]() -> jboolean {
    terminal::Session* session = from_handle(handle);
    // The && binds tighter than the ?:, so handle 0 gives false without polling.
    return session != nullptr && session->poll() ? JNI_TRUE : JNI_FALSE;
  });
}

jboolean nativeIsAlive(JNIEnv*, jclass, jlong handle) noexcept {
  const terminal::Session* session = from_handle(handle);
  return session != nullptr && session->alive() ? JNI_TRUE : JNI_FALSE;
}

void nativeScroll(JNIEnv*, jclass, jlong handle, jint delta) noexcept {
  guarded([&] {
    if (terminal::Session* session = from_handle(handle)) session->scroll(delta);
  });
}

}  // namespace velmo::lib
