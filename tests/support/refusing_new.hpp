#pragma once
// A global operator new that can be told to refuse large blocks, so a test
// can make memory run out at one chosen allocation. Link
// support/refusing_new.cpp into the test binary to use it.

#include <cstddef>
#include <limits>

namespace velmo::test {

// From now on, every operator new of at least `bytes` throws std::bad_alloc.
void refuse_allocations_from(std::size_t bytes);

// Refuses blocks of at least `bytes` while it exists.
class RefuseLargeAllocations {
 public:
  explicit RefuseLargeAllocations(std::size_t bytes) { refuse_allocations_from(bytes); }
  ~RefuseLargeAllocations() { refuse_allocations_from(std::numeric_limits<std::size_t>::max()); }
  RefuseLargeAllocations(const RefuseLargeAllocations&) = delete;
  RefuseLargeAllocations& operator=(const RefuseLargeAllocations&) = delete;
};

}  // namespace velmo::test
