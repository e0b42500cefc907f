/*
 * Pairs the Java name and JNI signature of each native with the function behind it, ready for
 * registration. The signatures are plain strings that the compiler cannot compare with the
 * functions, so a changed parameter list must be changed here, in the C++ declaration and in the
 * Java class together.
 */
#include "lib/native_table.hpp"

#include "lib/natives.hpp"

namespace velmo::lib {
namespace {

// Drops the function's type, as the JNI record holds a void pointer.
template <typename Function>
void* entry(Function* function) {
  return reinterpret_cast<void*>(function);
}

}  // namespace

const std::array<NativeEntry, 13>& native_table() noexcept {
  // The environment and class arguments do not appear in a signature: "(JII)V" stands for a jlong
  // and two jints after them.
  static const std::array<NativeEntry, 13> table = {{
      {"nativeCreate", "(IIFLjava/lang/String;Ljava/lang/String;Ljava/lang/String;)J", entry(&nativeCreate)},
      {"nativeDestroy", "(J)V", entry(&nativeDestroy)},
      {"nativeSendText", "(JLjava/lang/String;)V", entry(&nativeSendText)},
      {"nativeSendKey", "(JII)V", entry(&nativeSendKey)},
      {"nativeGetPixelData", "(JLjava/nio/ByteBuffer;)Z", entry(&nativeGetPixelData)},
      {"nativeGetDimensions", "(J)[I", entry(&nativeGetDimensions)},
      {"nativeResize", "(JII)V", entry(&nativeResize)},
      {"nativePollPty", "(J)Z", entry(&nativePollPty)},
      {"nativeIsAlive", "(J)Z", entry(&nativeIsAlive)},
      {"nativeScroll", "(JI)V", entry(&nativeScroll)},
      {"nativeInitAudit", "(Ljava/lang/String;)V", entry(&nativeInitAudit)},
      {"nativeAuditEvent", "(JLjava/lang/String;Ljava/lang/String;)V", entry(&nativeAuditEvent)},
      {"nativeAuditEventGlobal", "(Ljava/lang/String;Ljava/lang/String;)V", entry(&nativeAuditEventGlobal)},
  }};
  return table;
}

}  // namespace velmo::lib
