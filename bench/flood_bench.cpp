// What one poll of hostile output costs: a session reads at most 8192 bytes
// per poll, and a frame at 60 fps leaves 16 ms for all of it. Each flood is
// one short sequence repeated to fill an 8192-byte read, fed again and again
// into one emulator through the parser (the steady state of a program that
// writes it for ever); the time per iteration is the time per poll.
//
// combining_marks: one base letter followed by U+0301 for ever, fed in
// 8192-byte polls; reports the heap it leaves behind and the cost of the
// last polls beside the first ones.

#include "emulator/emulator.hpp"
#include "emulator/parser.hpp"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using velmo::emulator::Emulator;
using velmo::emulator::Parser;

constexpr std::size_t kReadSize = 8192;

class Discard final : public velmo::emulator::EventListener {
 public:
  void send_event(velmo::emulator::Event) override {}
};

// `unit` repeated as often as it fits whole into one read.
std::string fill_read(const std::string& unit) {
  std::string out;
  while (out.size() + unit.size() <= kReadSize) out += unit;
  return out;
}

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

struct Flood {
  const char* name;
  std::string unit;
};

const Flood kFloods[] = {
    {"decaln", "\x1b#8"},
    {"decaln_ris", "\x1b#8\x1b" "c"},
    {"ed2_ris", "\x1b[2J\x1b" "c"},
    {"ris", "\x1b" "c"},
    {"ed2", "\x1b[2J"},
    {"su_9999", "\x1b[9999S"},
    {"sd_9999", "\x1b[9999T"},
    {"il_9999", "\x1b[9999L"},
    {"dl_9999", "\x1b[9999M"},
    // The same with a coloured background: erased cells are no blanks.
    {"bg_su_9999", "\x1b[41m\x1b[9999S"},
    {"bg_ed2", "\x1b[41m\x1b[2J"},
    {"bg_il_9999", "\x1b[41m\x1b[9999L"},
    // Inside left and right margins whole lines are not moved.
    {"margins_su_9999", "\x1b[?69h\x1b[2;200s\x1b[9999S"},
    {"ech_9999", "\x1b[9999X"},
    {"ich_9999", "\x1b[9999@"},
    {"decaln_text", "\x1b#8x"},
};

void BM_Flood(benchmark::State& state, const Flood& flood) {
  const int columns = static_cast<int>(state.range(0));
  const int lines = static_cast<int>(state.range(1));
  const std::string read = fill_read(flood.unit);
  Emulator emulator(velmo::emulator::Config{}, columns, lines, std::make_unique<Discard>());
  Parser parser;
  std::string text;
  // Some text on the screen first, so that scrolls move real lines; the
  // cursor goes home, where insertions and deletions move the most.
  for (int i = 0; i < lines; ++i) text += "line " + std::to_string(i) + " of the screen\r\n";
  text += "\x1b[H";
  parser.advance(emulator, bytes_of(text));
  for (auto _ : state) {
    parser.advance(emulator, bytes_of(read));
    benchmark::DoNotOptimize(emulator.line(0).data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * read.size()));
}

std::size_t heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

void BM_CombiningMarks(benchmark::State& state) {
  const std::size_t total = static_cast<std::size_t>(state.range(0)) << 20;
  std::string marks;
  while (marks.size() + 2 <= kReadSize) marks += "\xcc\x81";  // U+0301
  const std::size_t polls = total / marks.size();
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    Emulator emulator(velmo::emulator::Config{}, 80, 24, std::make_unique<Discard>());
    Parser parser;
    parser.advance(emulator, bytes_of("e"));
    const std::size_t before = heap_in_use();
    const std::size_t window = std::min<std::size_t>(256, polls / 4);
    double first_ns = 0, last_ns = 0;
    for (std::size_t i = 0; i < polls; ++i) {
      const auto start = Clock::now();
      parser.advance(emulator, bytes_of(marks));
      const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
      if (i < window) first_ns += ns;
      if (i >= polls - window) last_ns += ns;
    }
    state.counters["heap_growth_MB"] = (static_cast<double>(heap_in_use()) - static_cast<double>(before)) / 1e6;
    state.counters["first_polls_us"] = first_ns / static_cast<double>(window) / 1e3;
    state.counters["last_polls_us"] = last_ns / static_cast<double>(window) / 1e3;
    benchmark::DoNotOptimize(emulator.line(0).data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * polls * marks.size()));
}

int register_all() {
  for (const Flood& flood : kFloods) {
    benchmark::RegisterBenchmark((std::string("flood/") + flood.name).c_str(), BM_Flood, flood)
        ->Args({80, 24})
        ->Args({240, 67})
        ->Args({600, 200})
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.2);
  }
  benchmark::RegisterBenchmark("combining_marks/MiB", BM_CombiningMarks)
      ->Arg(16)
      ->Arg(64)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  return 0;
}
const int registered = register_all();

}  // namespace

BENCHMARK_MAIN();
