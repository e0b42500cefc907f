// What the static libstdc++ (built against a newer glibc) wants of glibc 2.32
// and later, for the library built against an older glibc (see
// cmake/debian_sysroot.cmake). Hidden, so they never replace the host
// process's own.

#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" {

// glibc 2.32's flag for a process that has never started a thread. Zero
// says "maybe threaded", which is always safe: libstdc++ then keeps its
// atomic reference counts and locks, as a process inside a JVM needs.
__attribute__((visibility("hidden"))) char __libc_single_threaded = 0;

// glibc 2.36's random numbers, from the kernel. Only std::random_device can
// reach it; like glibc's, it does not fail: without randomness the process ends.
__attribute__((visibility("hidden"))) std::uint32_t arc4random() {
  std::uint32_t value = 0;
  auto* at = reinterpret_cast<unsigned char*>(&value);
  std::size_t left = sizeof value;
  while (left > 0) {
    const ssize_t n = ::getrandom(at, left, 0);
    if (n > 0) {
      at += n;
      left -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      std::abort();
    }
  }
  return value;
}

}  // extern "C"
