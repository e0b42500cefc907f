#pragma once
// The registration table: the 13 natives of the Java class, in order.

#include <array>
#include <string_view>

namespace velmo::lib {

inline constexpr std::string_view kNativeClass = "io/corvane/velmo/nativelib/NativeTerminal";

struct NativeEntry {
  const char* name;
  const char* signature;
  void* function;
};

const std::array<NativeEntry, 13>& native_table() noexcept;

}  // namespace velmo::lib
