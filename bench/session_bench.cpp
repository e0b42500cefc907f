// Session costs per call: a keystroke, a poll of a quiet terminal, and one
// frame (a poll that parses a full read buffer of recorded output, then a
// render; then also the copy of the picture the Java side fetches). The
// backends here read recorded bytes from a memfd or a pipe, so the figures
// measure the session, emulator and renderer, not a shell.

#include "terminal/key_encoding.hpp"
#include "terminal/session.hpp"
#include "workloads.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// The replaced operators pair malloc with free; GCC cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<std::uint64_t> g_allocations{0};

}  // namespace

// Counts every heap allocation made by the process.
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using velmo::backend::IoError;
using velmo::backend::IoResult;
using velmo::backend::Result;

// Reads recorded output from a memfd, round and round; writes go to /dev/null.
class ReplayBackend final : public velmo::backend::Backend {
 public:
  explicit ReplayBackend(const std::string& bytes)
      : fd_(::memfd_create("velmo-replay", MFD_CLOEXEC)), sink_(::open("/dev/null", O_WRONLY | O_CLOEXEC)),
        size_(static_cast<off_t>(bytes.size())) {
    if (fd_ < 0 || ::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  }
  ~ReplayBackend() override {
    ::close(fd_);
    ::close(sink_);
  }
  IoResult<std::size_t> read(std::span<std::uint8_t> buffer) override {
    if (offset_ >= size_) offset_ = 0;
    const ssize_t got = ::pread(fd_, buffer.data(), buffer.size(), offset_);
    if (got < 0) return std::unexpected(IoError::from_errno(errno));
    offset_ += got;
    return static_cast<std::size_t>(got);
  }
  IoResult<void> write(std::span<const std::uint8_t> bytes) override {
    if (bytes.empty()) return {};
    if (::write(sink_, bytes.data(), bytes.size()) < 0) return std::unexpected(IoError::from_errno(errno));
    return {};
  }
  Result<void> resize(std::uint16_t, std::uint16_t) override { return {}; }
  Result<void> kill() override { return {}; }
  bool is_alive() const override { return true; }

 private:
  int fd_;
  int sink_;
  off_t size_;
  off_t offset_ = 0;
};

// A shell that says nothing: an empty non-blocking pipe; writes go to /dev/null.
class QuietBackend final : public velmo::backend::Backend {
 public:
  QuietBackend() : sink_(::open("/dev/null", O_WRONLY | O_CLOEXEC)) {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) std::abort();
  }
  ~QuietBackend() override {
    ::close(pipe_[0]);
    ::close(pipe_[1]);
    ::close(sink_);
  }
  IoResult<std::size_t> read(std::span<std::uint8_t> buffer) override {
    const ssize_t got = ::read(pipe_[0], buffer.data(), buffer.size());
    if (got < 0) return std::unexpected(IoError::from_errno(errno));
    return static_cast<std::size_t>(got);
  }
  IoResult<void> write(std::span<const std::uint8_t> bytes) override {
    if (bytes.empty()) return {};
    if (::write(sink_, bytes.data(), bytes.size()) < 0) return std::unexpected(IoError::from_errno(errno));
    return {};
  }
  Result<void> resize(std::uint16_t, std::uint16_t) override { return {}; }
  Result<void> kill() override { return {}; }
  bool is_alive() const override { return true; }

 private:
  int pipe_[2] = {-1, -1};
  int sink_;
};

std::unique_ptr<velmo::terminal::Session> make_session(std::unique_ptr<velmo::backend::Backend> backend, int cols,
                                                       int rows) {
  auto created = velmo::terminal::Session::create_with_backend(std::move(backend), cols, rows, 16.0f);
  if (!created) {
    std::fprintf(stderr, "session: %s\n", created.error().c_str());
    std::abort();
  }
  return std::move(*created);
}

void report_allocations(benchmark::State& state, std::uint64_t before) {
  const std::uint64_t made = g_allocations.load() - before;
  state.counters["allocs_per_iter"] =
      benchmark::Counter(static_cast<double>(made) / static_cast<double>(state.iterations()));
}

void BM_Keystroke(benchmark::State& state) {
  auto session = make_session(std::make_unique<QuietBackend>(), 80, 24);
  const std::int32_t keys[] = {265, 264, 'A', 257, 290, 259};
  const std::int32_t mods[] = {0, 2, 4, 0, 1, 0};
  std::size_t i = 0;
  const std::uint64_t before = g_allocations.load();
  for (auto _ : state) {
    const auto key = velmo::terminal::encode_key(keys[i % 6], mods[i % 6]);
    session->write(key.view());
    ++i;
  }
  report_allocations(state, before);
}
BENCHMARK(BM_Keystroke);

void BM_QuietPoll(benchmark::State& state) {
  auto session = make_session(std::make_unique<QuietBackend>(), 80, 24);
  session->poll();
  const std::uint64_t before = g_allocations.load();
  for (auto _ : state) benchmark::DoNotOptimize(session->poll());
  report_allocations(state, before);
}
BENCHMARK(BM_QuietPoll);

// Recorded output: 2 MiB of each stream of workloads.hpp.
std::string load_workload(const std::string& name) {
  const auto workload = velmo::bench::workload_named(name);
  if (!workload) std::abort();
  return velmo::bench::generate_workload(*workload, 2 * 1024 * 1024);
}

const char* const kWorkloads[] = {"ascii_lines", "dense_cells", "scrolling", "unicode", "cursor_motion"};

// One frame of one terminal: a poll that parses 8192 bytes, then a render.
void BM_Frame(benchmark::State& state) {
  const std::string name = kWorkloads[state.range(0)];
  const int cols = static_cast<int>(state.range(1));
  const int rows = static_cast<int>(state.range(2));
  auto session = make_session(std::make_unique<ReplayBackend>(load_workload(name)), cols, rows);
  // Warm the glyph cache and the history once over the whole recording.
  for (int i = 0; i < 300; ++i) {
    session->poll();
    session->render();
  }
  const std::uint64_t before = g_allocations.load();
  for (auto _ : state) {
    session->poll();
    benchmark::DoNotOptimize(session->render());
  }
  report_allocations(state, before);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 8192);
  state.SetLabel(name + " " + std::to_string(cols) + "x" + std::to_string(rows));
}
BENCHMARK(BM_Frame)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {80}, {24}})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {240}, {67}})
    ->Unit(benchmark::kMicrosecond);

// A busy terminal's whole frame as the game pays it: the poll of 8192
// bytes, the render, and the copy of the picture the Java side fetches.
// at_60fps: how many such terminals one core keeps at 60 frames a second.
void BM_BusyTerminal(benchmark::State& state) {
  const std::string name = kWorkloads[state.range(0)];
  auto session = make_session(std::make_unique<ReplayBackend>(load_workload(name)), 80, 24);
  for (int i = 0; i < 300; ++i) {
    session->poll();
    session->render();
  }
  std::vector<std::uint8_t> fetched(session->renderer().pixels().size());
  const std::uint64_t before = g_allocations.load();
  for (auto _ : state) {
    session->poll();
    session->render();
    const auto pixels = session->renderer().pixels();
    std::memcpy(fetched.data(), pixels.data(), pixels.size());
    benchmark::DoNotOptimize(fetched.data());
    benchmark::ClobberMemory();
  }
  report_allocations(state, before);
  state.counters["at_60fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()) / 60.0, benchmark::Counter::kIsRate);
  state.SetLabel(name);
}
BENCHMARK(BM_BusyTerminal)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The poll alone, for comparison with the frame.
void BM_PollParse8192(benchmark::State& state) {
  const std::string name = kWorkloads[state.range(0)];
  auto session = make_session(std::make_unique<ReplayBackend>(load_workload(name)), 80, 24);
  for (int i = 0; i < 300; ++i) session->poll();
  for (auto _ : state) benchmark::DoNotOptimize(session->poll());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 8192);
  state.SetLabel(name);
}
BENCHMARK(BM_PollParse8192)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
