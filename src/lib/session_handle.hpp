#pragma once
// A session handle is the address of a heap Session; 0 is no session.

#include "terminal/session.hpp"

#include <jni.h>

#include <cstdint>
#include <memory>

namespace velmo::lib {

inline jlong to_handle(std::unique_ptr<terminal::Session> session) noexcept {
  return static_cast<jlong>(reinterpret_cast<std::intptr_t>(session.release()));
}

// Null for 0; any other value must be a live handle (not checkable).
inline terminal::Session* from_handle(jlong handle) noexcept {
  return reinterpret_cast<terminal::Session*>(static_cast<std::intptr_t>(handle));
}

}  // namespace velmo::lib
