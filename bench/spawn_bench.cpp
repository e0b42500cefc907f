// What starting a local shell costs the calling thread while the process
// holds a large touched heap, as a game's JVM does. `plain_create` is the
// plain backend's create (returning once the program has started); beside it
// `fork_exec` is a bare fork + exec of the same program with the same
// close-on-exec report pipe, the cost a fork-based spawner pays. The argument
// is the touched heap in GiB.

#include "backend/pty/plain_backend.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kProgram = "/bin/true";

// One anonymous mapping, every page written, in small pages as a JVM heap
// without transparent huge pages has them. Resized between benchmarks.
class TouchedHeap {
 public:
  ~TouchedHeap() { release(); }

  void resize(std::size_t bytes) {
    if (bytes == size_) return;
    release();
    if (bytes == 0) return;
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    (void)::madvise(p, bytes, MADV_NOHUGEPAGE);
    std::memset(p, 0x5a, bytes);
    base_ = p;
    size_ = bytes;
  }

 private:
  void release() {
    if (base_ != nullptr) ::munmap(base_, size_);
    base_ = nullptr;
    size_ = 0;
  }

  void* base_ = nullptr;
  std::size_t size_ = 0;
};

TouchedHeap g_heap;

void hold_heap(const benchmark::State& state) {
  g_heap.resize(static_cast<std::size_t>(state.range(0)) << 30);
}

void plain_create(benchmark::State& state) {
  hold_heap(state);
  velmo::backend::BackendConfig config;
  config.shell = kProgram;
  config.working_directory = "/";
  config.font_size = 16.0f;
  config.cols = 80;
  config.rows = 24;
  const velmo::backend::PlainBackendFactory factory;
  for (auto _ : state) {
    auto backend = factory.create(config);
    if (!backend) {
      state.SkipWithError(backend.error().c_str());
      break;
    }
    state.PauseTiming();
    backend->reset();  // hang-up and reap are not part of the start
    state.ResumeTiming();
  }
}

// fork, exec in the child, and wait in the parent until the report pipe
// closes at exec, as a fork-based spawner does.
void fork_exec(benchmark::State& state) {
  hold_heap(state);
  char* const argv[] = {const_cast<char*>(kProgram), nullptr};
  char* const envp[] = {nullptr};
  for (auto _ : state) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) std::abort();
    const pid_t pid = ::fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
      ::execve(kProgram, argv, envp);
      ::_exit(127);
    }
    ::close(report[1]);
    char byte;
    while (::read(report[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    state.PauseTiming();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    state.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(plain_create)->Arg(0)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(fork_exec)->Arg(0)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
