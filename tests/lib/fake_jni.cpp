/*
 * Implements a JNI function table whose functions answer from the script fields of a FakeJni and
 * record what was called in its lists and counters. They find that object through the pointer
 * current, which the constructor sets and the destructor clears, so one FakeJni should be live at
 * a time. Local references and string characters are counted up when handed out and down when
 * released; code that cleans up after itself brings both counts back to where they began. The
 * stderr capture at the end is independent of all this.
 */
#include "fake_jni.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velmo::testing {
namespace {

FakeJni* current = nullptr;

// Tokens that stand for objects; never dereferenced.
char string_class_token, other_class_token, other_object_token, array_token, generic_class_token, method_token;

jclass as_class(char& token) { return reinterpret_cast<jclass>(&token); }

bool contains(const std::vector<std::string>& list, const char* name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

jint JNICALL get_env(JavaVM*, void** env, jint version) {
  current->calls.push_back("GetEnv " + std::to_string(version));
  // Reports success with a null environment, so a caller that checks only the result code is
  // caught.
  if (current->get_env_null) {
    *env = nullptr;
    return JNI_OK;
  }
  *env = current->get_env_result == JNI_OK ? &current->env : nullptr;
  return current->get_env_result;
}

jclass JNICALL find_class(JNIEnv*, const char* name) {
  current->calls.push_back(std::string("FindClass ") + name);
  current->found_classes.emplace_back(name);
  // Returns before the reference count goes up: a failed lookup leaves the caller nothing to
  // delete.
  if (contains(current->raising_classes, name)) {
    current->exception_pending = true;
    return nullptr;
  }
  if (contains(current->missing_classes, name)) return nullptr;
  ++current->live_local_refs;
  // String has a token of its own so that is_assignable_from can tell it from the other classes.
  return std::strcmp(name, "java/lang/String") == 0 ? as_class(string_class_token) : as_class(generic_class_token);
}

jboolean JNICALL exception_check(JNIEnv*) { return current->exception_pending ? JNI_TRUE : JNI_FALSE; }

jint JNICALL register_natives(JNIEnv*, jclass, const JNINativeMethod* methods, jint count) {
  current->calls.push_back("RegisterNatives " + std::to_string(count));
  for (jint i = 0; i < count; ++i) {
    current->registered.push_back(methods[i]);
    // The names and signatures are copied as text because a JNINativeMethod holds only pointers,
    // which need not stay good after the call.
    current->registered_names.emplace_back(methods[i].name);
    current->registered_signatures.emplace_back(methods[i].signature);
  }
  if (current->register_raises) current->exception_pending = true;
  return current->register_result;
}

jclass JNICALL get_object_class(JNIEnv*, jobject object) {
  ++current->live_local_refs;
  // Objects other than the one special token count as Strings, including those made by
  // FakeJni::string.
  return object == reinterpret_cast<jobject>(&other_object_token) ? as_class(other_class_token)
                                                                  : as_class(string_class_token);
}

jboolean JNICALL is_assignable_from(JNIEnv*, jclass to, jclass from) {
  if (to != as_class(string_class_token)) return JNI_FALSE;
  return current->assignable && from == as_class(string_class_token) ? JNI_TRUE : JNI_FALSE;
}

const char* JNICALL get_string_utf_chars(JNIEnv*, jstring text, jboolean*) {
  current->calls.push_back("GetStringUTFChars");
  if (current->utf_chars_raise) current->exception_pending = true;
  // Raising also returns null, and neither case raises the count, since no characters were handed
  // out that would need a release.
  if (current->utf_chars_null || current->utf_chars_raise) return nullptr;
  ++current->live_utf_chars;
  // The reference must come from FakeJni::string, as it is read as a FakeString here. The
  // characters belong to that object, so the release only has to count.
  return reinterpret_cast<FakeString*>(text)->modified_utf8.c_str();
}

void JNICALL release_string_utf_chars(JNIEnv*, jstring, const char*) { --current->live_utf_chars; }

void JNICALL delete_local_ref(JNIEnv*, jobject) { --current->live_local_refs; }

jint JNICALL throw_new(JNIEnv*, jclass, const char* message) {
  current->thrown_messages.emplace_back(message);
  current->exception_pending = true;
  return 0;
}

jintArray JNICALL new_int_array(JNIEnv*, jsize length) {
  current->calls.push_back("NewIntArray " + std::to_string(length));
  if (current->new_int_array_raises) {
    current->exception_pending = true;
    return nullptr;
  }
  // Filled with -1 rather than 0, so a test can tell a zero the library wrote from an element it
  // never set. Only the newest array's contents are kept.
  current->int_array.assign(static_cast<std::size_t>(length), -1);
  return reinterpret_cast<jintArray>(&array_token);
}

void JNICALL set_int_array_region(JNIEnv*, jintArray, jsize start, jsize length, const jint* values) {
  current->calls.push_back("SetIntArrayRegion");
  // Nothing checks the range: start + length must lie within the array made last.
  std::copy(values, values + length, current->int_array.begin() + start);
}

void* JNICALL get_direct_buffer_address(JNIEnv*, jobject) {
  current->calls.push_back("GetDirectBufferAddress");
  return current->direct_address;
}

jlong JNICALL get_direct_buffer_capacity(JNIEnv*, jobject) {
  current->calls.push_back("GetDirectBufferCapacity");
  return current->direct_capacity;
}

jmethodID JNICALL get_method_id(JNIEnv*, jclass, const char* name, const char* signature) {
  current->calls.push_back(std::string("GetMethodID ") + name + " " + signature);
  if (current->method_lookup_raises) {
    current->exception_pending = true;
    return nullptr;
  }
  return reinterpret_cast<jmethodID>(&method_token);
}

// In C++ the variadic CallBooleanMethod of JNIEnv forwards to the va_list slot of the table, so
// this is the slot to fill.
jboolean JNICALL call_boolean_method_v(JNIEnv*, jobject, jmethodID method, va_list) {
  current->calls.push_back("CallBooleanMethod");
  // Stops the test if the method ID did not come from get_method_id, such as the null of a failed
  // lookup.
  if (method != reinterpret_cast<jmethodID>(&method_token)) std::abort();
  return current->read_only ? JNI_TRUE : JNI_FALSE;
}

}  // namespace

FakeJni::FakeJni() {
  functions.FindClass = find_class;
  functions.ExceptionCheck = exception_check;
  functions.RegisterNatives = register_natives;
  functions.GetObjectClass = get_object_class;
  functions.IsAssignableFrom = is_assignable_from;
  functions.GetStringUTFChars = get_string_utf_chars;
  functions.ReleaseStringUTFChars = release_string_utf_chars;
  functions.DeleteLocalRef = delete_local_ref;
  functions.ThrowNew = throw_new;
  functions.NewIntArray = new_int_array;
  functions.SetIntArrayRegion = set_int_array_region;
  functions.GetDirectBufferAddress = get_direct_buffer_address;
  functions.GetDirectBufferCapacity = get_direct_buffer_capacity;
  functions.GetMethodID = get_method_id;
  functions.CallBooleanMethodV = call_boolean_method_v;
  // env and vm point at tables inside this same object, so a copy would still use the tables of
  // the first one.
  env.functions = &functions;
  invoke.GetEnv = get_env;
  vm.functions = &invoke;
  current = this;
}

FakeJni::~FakeJni() {
  // The strings live as long as the FakeJni, so a jstring stays good for the whole test.
  for (FakeString* text : strings_) delete text;
  current = nullptr;
}

jstring FakeJni::string(std::string modified_utf8) {
  strings_.push_back(new FakeString{std::move(modified_utf8)});
  return reinterpret_cast<jstring>(strings_.back());
}

jobject FakeJni::object_of_other_class() { return reinterpret_cast<jobject>(&other_object_token); }

std::string read_captured_stderr_after(void (*run)(void*), void* context) {
  // Text already buffered must go to the real stderr before the descriptor is swapped, or it would
  // end up in the capture.
  std::fflush(stderr);
  const int capture = ::memfd_create("stderr", MFD_CLOEXEC);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(capture, STDERR_FILENO);
  run(context);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::string text;
  char chunk[4096];
  ::lseek(capture, 0, SEEK_SET);
  // The duplicated descriptors share one file offset, which stands after the last byte written;
  // without the rewind above, this loop would read nothing.
  for (ssize_t n; (n = ::read(capture, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
  ::close(capture);
  return text;
}

}  // namespace velmo::testing
