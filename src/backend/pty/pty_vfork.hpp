#pragma once
// Starting a child without copying the parent's address space: the child
// shares the parent's memory, runs on a stack of its own, and the calling
// thread waits until the child has exec'd or ended (vfork). A fork would
// copy the page tables of the whole host process, which for a large JVM
// costs hundreds of milliseconds on the calling thread.

#include <sys/types.h>

#include <expected>

namespace velmo::backend {

// Runs `entry(arg)` in the new child and returns its pid once the child has
// called execve successfully or exited; the error side is an errno. Every
// signal is blocked in the calling thread for the duration, and the child
// starts with all of them blocked: it must put handlers back to their
// defaults before it unblocks any. `entry` must never return, and until it
// execs it may only read the parent's memory.
std::expected<pid_t, int> vfork_with_stack(int (*entry)(void*), void* arg) noexcept;

}  // namespace velmo::backend
