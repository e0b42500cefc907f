#pragma once
// Nothing may unwind into the JVM: every native runs its body through here.

#include <utility>

namespace velmo::lib {

// Runs `body`; any exception (bad_alloc included) gives `failure` instead.
template <typename Result, typename Body>
Result guarded(Result failure, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return failure;
  }
}

template <typename Body>
void guarded(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
  }
}

}  // namespace velmo::lib
