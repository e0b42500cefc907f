// Building one audit line: a small everyday event, and details objects of
// many members (80,000 members make about 1 MB). The cost must grow with the
// size of the details, never faster.

#include "audit/audit_line.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr const char* kTimestamp = "2026-01-02T03:04:05Z";

// {"k0":1234,"k1":"ab\n","k2":true,...}: numbers, strings with escapes and
// literals in turn, about 13 bytes a member.
std::string object_of(std::int64_t members) {
  std::string details = "{";
  for (std::int64_t i = 0; i < members; ++i) {
    if (i > 0) details += ',';
    details += "\"k" + std::to_string(i) + "\":";
    switch (i % 3) {
      case 0: details += std::to_string(1000 + i % 9000); break;
      case 1: details += "\"a\\n\""; break;
      default: details += "true"; break;
    }
  }
  details += '}';
  return details;
}

void BM_SmallEvent(benchmark::State& state) {
  const std::string details = R"({"player":"steve","command":"ls -l","ok":true})";
  for (auto _ : state) benchmark::DoNotOptimize(velmo::audit::format_line(kTimestamp, "command", details));
}
BENCHMARK(BM_SmallEvent);

void BM_ManyMembers(benchmark::State& state) {
  const std::string details = object_of(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(velmo::audit::format_line(kTimestamp, "bulk", details));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(details.size()));
  state.counters["details_bytes"] = static_cast<double>(details.size());
}
BENCHMARK(BM_ManyMembers)->Arg(10'000)->Arg(40'000)->Arg(80'000)->Arg(500'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
