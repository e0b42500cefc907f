// Throughput of Parser::advance + Emulator against bare libvterm (its screen
// layer with a 10,000-line history of its own cells) on the same bytes, fed
// in 8192-byte reads as a session polls; and the memory a full 10,000-line
// history costs at 80 columns.
//
// The workloads are those of workloads.hpp, 8 MiB each, made when first used.

#include "emulator/emulator.hpp"
#include "emulator/parser.hpp"
#include "emulator/sequence_scanner.hpp"
#include "workloads.hpp"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <vterm.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using velmo::emulator::Emulator;
using velmo::emulator::Parser;

constexpr std::size_t kReadSize = 8192;
constexpr std::size_t kHistoryLines = 10000;

const std::string& workload(const std::string& name) {
  static std::map<std::string, std::string> cache;
  auto [it, inserted] = cache.try_emplace(name);
  if (inserted) {
    if (const auto w = velmo::bench::workload_named(name)) it->second = velmo::bench::generate_workload(*w);
  }
  return it->second;
}

class Discard final : public velmo::emulator::EventListener {
 public:
  void send_event(velmo::emulator::Event) override {}
};

// Cuts the input into consecutive slices: 20,000 bytes arrive as 8192, 8192 and 3616. A cut can
// fall inside an escape sequence or a UTF-8 character, so the consumer must carry its state from
// one call to the next. Empty input makes no call.
template <typename Feed>
void feed_in_reads(const std::string& bytes, Feed&& feed) {
  for (std::size_t at = 0; at < bytes.size(); at += kReadSize) {
    const std::size_t n = std::min(kReadSize, bytes.size() - at);
    feed(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, n);
  }
}

void BM_Velmo(benchmark::State& state, const std::string& name) {
  const std::string& bytes = workload(name);
  if (bytes.empty()) {
    state.SkipWithError("workload missing");
    return;
  }
  const int columns = static_cast<int>(state.range(0));
  const int lines = static_cast<int>(state.range(1));
  // Each pass starts with a new emulator and parser, so no pass inherits the history or the parse
  // state of the one before.
  for (auto _ : state) {
    state.PauseTiming();
    auto emulator = std::make_unique<Emulator>(velmo::emulator::Config{}, columns, lines, std::make_unique<Discard>());
    Parser parser;
    state.ResumeTiming();
    feed_in_reads(bytes, [&](const std::uint8_t* p, std::size_t n) { parser.advance(*emulator, {p, n}); });
    benchmark::DoNotOptimize(emulator->line(0).data());
    state.PauseTiming();
    // Freed by hand while the clock is stopped; left to the end of the scope, the emulator's
    // teardown would be timed.
    emulator.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// Bare libvterm: its screen layer, with scrolled-off lines kept as copies of
// its own cells, 10,000 lines at most.
struct VtermHistory {
  std::deque<std::vector<VTermScreenCell>> lines;
};

// Called by libvterm for a row leaving the top of the screen. The cells belong to libvterm, so
// they are copied. At the limit the oldest line, at the front, goes first, so the deque never
// exceeds kHistoryLines.
int push_line(int cols, const VTermScreenCell* cells, void* user) {
  auto& h = *static_cast<VtermHistory*>(user);
  if (h.lines.size() == kHistoryLines) h.lines.pop_front();
  h.lines.emplace_back(cells, cells + cols);
  return 1;
}

// Hands the newest line back to libvterm, or returns 0 when there is none. The line may have been
// stored at another width: an 80-cell line popped at 240 columns gets blanks in cells 80 to 239,
// and a longer line is cut.
int pop_line(int cols, VTermScreenCell* cells, void* user) {
  auto& h = *static_cast<VtermHistory*>(user);
  if (h.lines.empty()) return 0;
  const auto& line = h.lines.back();
  for (int i = 0; i < cols; ++i) {
    if (static_cast<std::size_t>(i) < line.size()) {
      cells[i] = line[static_cast<std::size_t>(i)];
    } else {
      cells[i] = VTermScreenCell{};
      // A zeroed cell would claim to cover no columns; a blank covers one.
      cells[i].width = 1;
    }
  }
  h.lines.pop_back();
  return 1;
}

// Only the two history callbacks are set; libvterm skips the null ones. It keeps the pointer, so
// this table must outlive every terminal.
const VTermScreenCallbacks kVtermCallbacks = {.sb_pushline = push_line, .sb_popline = pop_line};

void BM_Libvterm(benchmark::State& state, const std::string& name) {
  const std::string& bytes = workload(name);
  if (bytes.empty()) {
    state.SkipWithError("workload missing");
    return;
  }
  const int columns = static_cast<int>(state.range(0));
  const int lines = static_cast<int>(state.range(1));
  for (auto _ : state) {
    state.PauseTiming();
    // libvterm takes rows first, the reverse of the Emulator constructor.
    VTerm* vt = vterm_new(lines, columns);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    auto history = std::make_unique<VtermHistory>();
    vterm_screen_set_callbacks(screen, &kVtermCallbacks, history.get());
    // The screen must be reset once before input is written; 1 asks for a hard reset.
    vterm_screen_reset(screen, 1);
    state.ResumeTiming();
    feed_in_reads(bytes, [&](const std::uint8_t* p, std::size_t n) {
      vterm_input_write(vt, reinterpret_cast<const char*>(p), n);
    });
    state.PauseTiming();
    // The terminal goes before the history, since its callbacks hold a raw pointer to it.
    vterm_free(vt);
    history.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// The parser layer alone: the sequence scanner handing its output to a sink
// that only counts it, so its own cost shows apart from the emulator's.
class CountingSink final : public velmo::emulator::SegmentSink {
 public:
  void segment(const velmo::emulator::Segment& segment) override { written += segment.bytes.size(); }
  void sync_begin() override {}
  void sync_end() override {}
  std::size_t written = 0;
};

void BM_ScannerOnly(benchmark::State& state, const std::string& name) {
  const std::string& bytes = workload(name);
  if (bytes.empty()) {
    state.SkipWithError("workload missing");
    return;
  }
  for (auto _ : state) {
    // Scanner and sink are built inside the timed loop, without the pauses used by the two
    // terminal benchmarks.
    velmo::emulator::SequenceScanner scanner;
    CountingSink sink;
    feed_in_reads(bytes, [&](const std::uint8_t* p, std::size_t n) { scanner.scan({p, n}, sink); });
    benchmark::DoNotOptimize(sink.written);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// Adds the blocks malloc carved from its arenas to those it mapped separately; without the second
// figure, large allocations would go uncounted.
std::size_t heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Heap held by the history once 10,000 full 80-column lines are in it: the
// mallinfo2 difference between an emulator with a full history and the same
// emulator new, so the screen (and the parser's 2 MiB synchronized-update
// reservation, counted in empty_with_parser_MB) are not in it.
void BM_HistoryMemory80Columns(benchmark::State& state) {
  std::string line(80, 'x');
  // Yields codes 33 to 122, so no column is a space or control character. As 7 and 90 share no
  // factor, the 80 characters all differ.
  for (std::size_t i = 0; i < line.size(); ++i) line[i] = static_cast<char>('!' + (i * 7) % 90);
  std::string text;
  // The last line break leaves the cursor on an empty bottom row, so 23 of the 10,100 lines stay
  // on a 24-row screen and 10,077 scroll off, enough to fill the history.
  for (std::size_t i = 0; i < kHistoryLines + 100; ++i) text += line + "\r\n";
  for (auto _ : state) {
    const std::size_t before = heap_in_use();
    Emulator emulator(velmo::emulator::Config{}, 80, 24, std::make_unique<Discard>());
    Parser parser;
    // Taken after the parser is built, so its reservation counts as empty cost and not as history.
    const std::size_t empty = heap_in_use();
    feed_in_reads(text, [&](const std::uint8_t* p, std::size_t n) { parser.advance(emulator, {p, n}); });
    const std::size_t full = heap_in_use();
    state.counters["history_lines"] = emulator.history_size();
    state.counters["history_MB"] = static_cast<double>(full - empty) / 1e6;
    state.counters["empty_with_parser_MB"] = static_cast<double>(empty - before) / 1e6;

    VTerm* vt = vterm_new(24, 80);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    auto history = std::make_unique<VtermHistory>();
    vterm_screen_set_callbacks(screen, &kVtermCallbacks, history.get());
    vterm_screen_reset(screen, 1);
    // The emulator and its history are still alive here, but they are in both libvterm readings
    // and cancel out.
    const std::size_t vterm_empty = heap_in_use();
    vterm_input_write(vt, text.data(), text.size());
    state.counters["libvterm_history_MB"] = static_cast<double>(heap_in_use() - vterm_empty) / 1e6;
    vterm_free(vt);
  }
}

// Reflow of a full history: 10,000 lines at 80 columns, a third of them
// prose that wraps (up to three rows), resized to 120 columns and back. The
// round trip gives the same lines back, so one emulator serves every
// iteration.
void BM_Reflow80To120AndBack(benchmark::State& state) {
  std::string text;
  for (std::size_t i = 0; i < kHistoryLines + 100; ++i) {
    const std::size_t length = i % 3 == 0 ? 81 + (i * 37) % 160 : 10 + (i * 13) % 60;
    std::string line(length, ' ');
    for (std::size_t c = 0; c < length; ++c) line[c] = c % 6 == 5 ? ' ' : static_cast<char>('a' + (i + c) % 26);
    text += line + "\r\n";
  }
  Emulator emulator(velmo::emulator::Config{}, 80, 24, std::make_unique<Discard>());
  Parser parser;
  feed_in_reads(text, [&](const std::uint8_t* p, std::size_t n) { parser.advance(emulator, {p, n}); });
  for (auto _ : state) {
    emulator.resize(120, 24);
    emulator.resize(80, 24);
  }
  state.counters["history_lines"] = emulator.history_size();
}

const char* const kWorkloads[] = {"ascii_lines", "dense_cells", "scrolling", "cursor_motion", "unicode"};

int register_all() {
  for (const char* name : kWorkloads) {
    for (auto [fn, label] : {std::pair{&BM_Velmo, "velmo"}, std::pair{&BM_Libvterm, "libvterm"}}) {
      benchmark::RegisterBenchmark((std::string(label) + "/" + name).c_str(), fn, std::string(name))
          ->Args({80, 24})
          ->Args({240, 67})
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.5);
    }
  }
  for (const char* name : kWorkloads) {
    benchmark::RegisterBenchmark((std::string("parser_only/") + name).c_str(), BM_ScannerOnly, std::string(name))
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5);
  }
  benchmark::RegisterBenchmark("history_memory/80x24", BM_HistoryMemory80Columns)->Iterations(1);
  benchmark::RegisterBenchmark("reflow/10000_lines/80_to_120_and_back", BM_Reflow80To120AndBack)
      ->Unit(benchmark::kMillisecond);
  return 0;
}
const int registered = register_all();

}  // namespace

BENCHMARK_MAIN();
