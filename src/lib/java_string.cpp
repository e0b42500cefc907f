/*
 * Copies a Java string into a std::string of standard UTF-8. The reader first checks for a pending
 * exception and compares classes, then borrows the characters from the JVM, decodes them into its
 * own memory and gives them back on the way out.
 */
#include "lib/java_string.hpp"

#include "lib/local_ref.hpp"
#include "lib/modified_utf8.hpp"

#include <cstring>

namespace velmo::lib {
namespace {

// Gives the characters back to the JVM when the read ends.
class StringChars {
 public:
  StringChars(JNIEnv* env, jstring text) : env_(env), text_(text), chars_(env->GetStringUTFChars(text, nullptr)) {}
  ~StringChars() {
    if (chars_ != nullptr) env_->ReleaseStringUTFChars(text_, chars_);
  }
  // A copy would release the same characters a second time.
  StringChars(const StringChars&) = delete;
  StringChars& operator=(const StringChars&) = delete;
  const char* get() const { return chars_; }

 private:
  JNIEnv* env_;
  jstring text_;
  const char* chars_;
};

}  // namespace

std::optional<std::string> read_java_string(JNIEnv* env, jstring text) {
  // JNI allows almost no call while an exception is pending.
  if (env->ExceptionCheck()) return std::nullopt;
  const LocalRef string_class(env, env->FindClass("java/lang/String"));
  if (env->ExceptionCheck() || string_class.get() == nullptr) return std::nullopt;
  if (text == nullptr) return std::nullopt;
  const LocalRef object_class(env, env->GetObjectClass(text));
  if (object_class.get() == nullptr ||
      env->IsAssignableFrom(static_cast<jclass>(string_class.get()), static_cast<jclass>(object_class.get())) !=
          JNI_TRUE)
    return std::nullopt;
  const StringChars chars(env, text);
  if (env->ExceptionCheck() || chars.get() == nullptr) return std::nullopt;
  // strlen finds the true end because modified UTF-8 writes U+0000 as C0 80, never as a zero byte.
  // The result is built before chars gives the buffer back.
  return decode_modified_utf8(std::string_view(chars.get(), std::strlen(chars.get())));
}

}  // namespace velmo::lib
