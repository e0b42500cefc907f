#include "support/refusing_new.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> g_refuse_from{std::numeric_limits<std::size_t>::max()};

}  // namespace

namespace velmo::test {

void refuse_allocations_from(std::size_t bytes) { g_refuse_from.store(bytes, std::memory_order_relaxed); }

}  // namespace velmo::test

// The replaced operators pair malloc with free, also under the sanitizers.
void* operator new(std::size_t size) {
  if (size >= g_refuse_from.load(std::memory_order_relaxed)) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
