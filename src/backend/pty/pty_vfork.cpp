#include "backend/pty/pty_vfork.hpp"

#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VELMO_UNPOISON(addr, size) ASAN_UNPOISON_MEMORY_REGION(addr, size)
#else
#define VELMO_UNPOISON(addr, size) ((void)(addr), (void)(size))
#endif

namespace velmo::backend {
namespace {

// Far more than the child's steps need, sanitizer builds included; pages
// are only backed once touched.
constexpr std::size_t kStackSize = std::size_t{256} << 10;

// An anonymous mapping with a guard page at its low end, where an overflow
// of the downward-growing stack would land.
class ChildStack {
 public:
  ChildStack() noexcept {
    page_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* p = ::mmap(nullptr, kStackSize + page_, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return;
    base_ = static_cast<char*>(p);
    (void)::mprotect(base_, page_, PROT_NONE);
  }
  ~ChildStack() {
    if (base_ == nullptr) return;
    // The child's frames never returned, so a sanitizer still marks them.
    VELMO_UNPOISON(base_ + page_, kStackSize);
    ::munmap(base_, kStackSize + page_);
  }
  ChildStack(const ChildStack&) = delete;
  ChildStack& operator=(const ChildStack&) = delete;

  bool ok() const noexcept { return base_ != nullptr; }
  void* top() const noexcept { return base_ + page_ + kStackSize; }

 private:
  char* base_ = nullptr;
  std::size_t page_ = 0;
};

}  // namespace

std::expected<pid_t, int> vfork_with_stack(int (*entry)(void*), void* arg) noexcept {
  ChildStack stack;
  if (!stack.ok()) return std::unexpected(errno);

  // On Linux sigprocmask sets the calling thread's mask, as pthread_sigmask
  // does; it binds to an older C library symbol.
  sigset_t all, saved;
  ::sigfillset(&all);
  if (::sigprocmask(SIG_SETMASK, &all, &saved) != 0) return std::unexpected(errno);
  const pid_t pid = ::clone(entry, stack.top(), CLONE_VM | CLONE_VFORK | SIGCHLD, arg);
  const int clone_error = errno;
  (void)::sigprocmask(SIG_SETMASK, &saved, nullptr);

  if (pid < 0) return std::unexpected(clone_error);
  return pid;
}

}  // namespace velmo::backend
