/*
 * Binds the native table to its Java class while the library loads: the environment is fetched
 * from the VM, the class looked up, the table handed over and the outcome written to standard
 * error. Each step needs the result of the one before, so the first failure ends the work with a
 * line of its own. The load itself is still accepted, since the version is returned either way;
 * natives left unbound show up in Java only when one of them is called.
 */
#include "lib/load_hook.hpp"

#include "lib/native_table.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <type_traits>
#include <string>
#include <string_view>

namespace velmo::lib {
namespace {

// One write per line; a line that cannot be written is lost.
void status_line(std::string_view line) noexcept {
  while (!line.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    // write may take only part of the line, so the next round goes on from the first byte not yet
    // written.
    line.remove_prefix(static_cast<std::size_t>(n));
  }
}

JNIEnv* get_env(JavaVM* vm) noexcept {
  if (vm == nullptr || vm->functions == nullptr || vm->functions->GetEnv == nullptr) return nullptr;
  void* env = nullptr;
  // 1.1 is the lowest JNI version, so a failure here points to a thread that is not attached to
  // the VM rather than to the version asked for.
  if (vm->GetEnv(&env, JNI_VERSION_1_1) != JNI_OK) return nullptr;
  return static_cast<JNIEnv*>(env);
}

jclass find_class(JNIEnv* env, const std::string& name) noexcept {
  const JNINativeInterface_* functions = env->functions;
  if (functions == nullptr || functions->FindClass == nullptr || functions->ExceptionCheck == nullptr)
    return nullptr;
  const jclass found = env->FindClass(name.c_str());
  if (env->ExceptionCheck()) return nullptr;
  return found;
}

// Empty on success, else the failure text.
std::string register_table(JNIEnv* env, jclass target) {
  if (env->functions->RegisterNatives == nullptr) return "JNIEnv null method pointer for RegisterNatives";
  const auto& table = native_table();
  // The size comes from the table's own type, so a new entry there needs no change here.
  std::array<JNINativeMethod, std::tuple_size_v<std::remove_cvref_t<decltype(table)>>> records{};
  for (std::size_t i = 0; i < table.size(); ++i)
    records[i] = {const_cast<char*>(table[i].name), const_cast<char*>(table[i].signature), table[i].function};
  const jint result = env->RegisterNatives(target, records.data(), static_cast<jint>(table.size()));
  // Checked before the result code: a name or signature the class does not declare raises
  // NoSuchMethodError and also gives a negative result, and the exception is the more telling of
  // the two.
  if (env->ExceptionCheck()) return "Java exception was thrown";
  if (result != JNI_OK) return "JNI call failed";
  return {};
}

}  // namespace

jint load_hook(JavaVM* vm) noexcept {
  try {
    JNIEnv* env = get_env(vm);
    if (env == nullptr) {
      status_line("[Velmo] Failed to get JNI env in JNI_OnLoad\n");
      return JNI_VERSION_1_8;
    }
    const std::string class_name(kNativeClass);
    const jclass target = find_class(env, class_name);
    if (target == nullptr) {
      status_line(fmt::format("[Velmo] Failed to find class {}\n", class_name));
      return JNI_VERSION_1_8;
    }
    const std::string failure = register_table(env, target);
    if (failure.empty())
      status_line(fmt::format("[Velmo] Registered {} native methods for {}\n", native_table().size(), class_name));
    else
      status_line(fmt::format("[Velmo] Failed to register native methods: {}\n", failure));
  } catch (...) {
    // Out of memory while formatting a line: the line is lost.
  }
  return JNI_VERSION_1_8;
}

}  // namespace velmo::lib
