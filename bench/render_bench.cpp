// Render cost against the memory floor, at 80x24 and 240x67 cells, 16 px:
//   Fill          one vectorised fill of a buffer of the picture's size
//   CopyFrame     one copy of a frame, as the Java side's pixel fetch makes it
//   RenderBlank   a blank screen with a block cursor
//   RenderDense   every cell a printable character, eight foreground and
//                 three background colours, underline here and there
//   RenderScreen_<stream>   the screen a workload stream leaves after 64
//                 reads of 8192 bytes (ascii_lines, dense_cells, scrolling,
//                 cursor_motion, unicode), painted again and again
//   RenderChanging_<stream> the screens that stream leaves after each of 48
//                 further reads, painted in turn, as a busy session paints
//                 them: part of the screen changes every frame
//   RenderTrickle_<stream>  the same after reads of 512 bytes, as a session
//                 paints output that comes a few lines a frame
// Every render case reports x_fill, its time over the fill of the same
// buffer measured in the same run (medians of short runs before and after).
// Targets: blank within 1.3x of the fill, dense text, ascii_lines,
// cursor_motion, scrolling and unicode within 3x, dense_cells within 5x.
#include "../tests/support/memory_grid.hpp"
#include "emulator/emulator.hpp"
#include "emulator/parser.hpp"
#include "renderer/pixel_ops.hpp"
#include "renderer/renderer.hpp"
#include "workloads.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using velmo::grid::Cell;
using velmo::grid::Color;
using velmo::grid::NamedColor;
using velmo::renderer::Renderer;
using velmo::test::MemoryGrid;

constexpr float kFontSize = 16.0f;
constexpr std::size_t kReadSize = 8192;
constexpr int kWarmUpReads = 64;
constexpr int kChangingFrames = 48;
constexpr std::size_t kTrickleRead = 512;

const char* const kWorkloads[] = {"ascii_lines", "dense_cells", "scrolling", "cursor_motion", "unicode"};

// The bytes of one workload stream, as many as the warm-up and the changing
// frames read.
std::string workload_stream(std::string_view name) {
  const auto workload = velmo::bench::workload_named(name);
  if (!workload) std::abort();
  return velmo::bench::generate_workload(*workload, kWarmUpReads * kReadSize + kChangingFrames * kReadSize);
}

Renderer make_renderer(int cols, int rows) {
  auto r = Renderer::create(cols, rows, kFontSize);
  if (!r) std::abort();
  return std::move(*r);
}

class Discard final : public velmo::emulator::EventListener {
 public:
  void send_event(velmo::emulator::Event) override {}
};

MemoryGrid snapshot(const velmo::grid::ScreenView& view) {
  MemoryGrid grid(view.columns(), view.screen_lines());
  for (int line = 0; line < view.screen_lines(); ++line) {
    const auto cells = view.line(line);
    grid.set_line(line, {cells.begin(), cells.end()});
  }
  grid.set_cursor(view.cursor().line, view.cursor().column);
  return grid;
}

// The screens a stream leaves: after the warm-up reads, then after each of
// `frames` - 1 further reads of `read_size` bytes.
std::vector<MemoryGrid> stream_screens(std::string_view name, int cols, int rows, int frames,
                                      std::size_t read_size = kReadSize) {
  const std::string bytes = workload_stream(name);
  std::vector<MemoryGrid> screens;
  if (bytes.size() < kWarmUpReads * kReadSize + frames * read_size) return screens;
  velmo::emulator::Emulator emulator(velmo::emulator::Config{}, cols, rows, std::make_unique<Discard>());
  velmo::emulator::Parser parser;
  std::size_t at = 0;
  const auto read = [&](std::size_t n) {
    parser.advance(emulator, {reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, n});
    at += n;
  };
  for (int i = 0; i < kWarmUpReads; ++i) read(kReadSize);
  screens.push_back(snapshot(emulator));
  for (int i = 1; i < frames; ++i) {
    read(read_size);
    screens.push_back(snapshot(emulator));
  }
  return screens;
}

MemoryGrid dense_screen(int cols, int rows) {
  MemoryGrid grid(cols, rows);
  const Color backgrounds[3] = {Color::default_background(), Color::indexed(236), Color::named(NamedColor::blue)};
  for (int line = 0; line < rows; ++line) {
    for (int col = 0; col < cols; ++col) {
      const auto ch = static_cast<char32_t>(0x21 + (line * 7 + col * 13) % 94);
      const Color fg = Color::named(static_cast<NamedColor>(9 + (line + col / 3) % 7));
      const Color bg = backgrounds[(col / 11 + line) % 5 == 0 ? 1 + line % 2 : 0];
      const std::uint32_t flags = (col / 5 + line) % 9 == 0 ? velmo::grid::kUnderline : 0u;
      grid.at(line, col) = Cell::make(ch, (col + line) % 4 == 0 ? Color::default_foreground() : fg, bg, flags);
    }
  }
  grid.set_cursor(rows / 2, cols / 2);
  return grid;
}

// Median time of one fill of `pixels` pixels, over a few short runs.
double fill_seconds(std::size_t pixels) {
  std::vector<velmo::renderer::Pixel> buffer(pixels);
  std::vector<double> runs;
  for (int run = 0; run < 15; ++run) {
    constexpr int kFills = 8;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFills; ++i) {
      velmo::renderer::fill_buffer(buffer.data(), buffer.size(), velmo::renderer::pack(25, 25, 30));
      benchmark::DoNotOptimize(buffer.data());
      benchmark::ClobberMemory();
    }
    runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kFills);
  }
  std::nth_element(runs.begin(), runs.begin() + runs.size() / 2, runs.end());
  return runs[runs.size() / 2];
}

// Paints `screens` in turn and reports the time per frame over the fill.
void render_loop(benchmark::State& state, Renderer& r, const std::vector<MemoryGrid>& screens) {
  const double fill_before = fill_seconds(r.pixels().size() / 4);
  std::size_t next = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    r.render(screens[next], velmo::renderer::kBlock, true);
    if (++next == screens.size()) next = 0;
    benchmark::DoNotOptimize(r.pixels().data());
    benchmark::ClobberMemory();
  }
  const double per_frame = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                           static_cast<double>(state.iterations());
  const double fill = (fill_before + fill_seconds(r.pixels().size() / 4)) / 2;
  state.counters["x_fill"] = per_frame / fill;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(r.pixels().size()));
}

void BM_Fill(benchmark::State& state) {
  const Renderer r = make_renderer(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::vector<velmo::renderer::Pixel> buffer(r.pixels().size() / 4);
  for (auto _ : state) {
    velmo::renderer::fill_buffer(buffer.data(), buffer.size(), velmo::renderer::pack(25, 25, 30));
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(r.pixels().size()));
}

// One copy of a frame, as the Java side's pixel fetch makes it.
void BM_CopyFrame(benchmark::State& state) {
  const Renderer r = make_renderer(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::vector<std::uint8_t> target(r.pixels().size());
  for (auto _ : state) {
    std::memcpy(target.data(), r.pixels().data(), target.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(r.pixels().size()));
}

void BM_RenderBlank(benchmark::State& state) {
  const int cols = static_cast<int>(state.range(0)), rows = static_cast<int>(state.range(1));
  Renderer r = make_renderer(cols, rows);
  std::vector<MemoryGrid> screens;
  screens.emplace_back(cols, rows);
  render_loop(state, r, screens);
}

void BM_RenderDense(benchmark::State& state) {
  const int cols = static_cast<int>(state.range(0)), rows = static_cast<int>(state.range(1));
  Renderer r = make_renderer(cols, rows);
  std::vector<MemoryGrid> screens;
  screens.push_back(dense_screen(cols, rows));
  r.render(screens[0], velmo::renderer::kBlock, true);  // warm the caches
  const std::uint64_t rasterised = r.glyph_cache().rasterised();
  render_loop(state, r, screens);
  if (r.glyph_cache().rasterised() != rasterised) state.SkipWithError("glyphs were rasterised again");
}

// One workload's screen, or its changing screens; args: cols, rows.
void render_stream(benchmark::State& state, const char* name, int frames, std::size_t read_size = kReadSize) {
  const int cols = static_cast<int>(state.range(0)), rows = static_cast<int>(state.range(1));
  const std::vector<MemoryGrid> screens = stream_screens(name, cols, rows, frames, read_size);
  if (screens.empty()) {
    state.SkipWithError("workload stream missing or short");
    return;
  }
  Renderer r = make_renderer(cols, rows);
  for (const MemoryGrid& screen : screens) r.render(screen, velmo::renderer::kBlock, true);  // warm the caches
  render_loop(state, r, screens);
}

#define SIZES Args({80, 24})->Args({240, 67})->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_Fill)->SIZES;
BENCHMARK(BM_CopyFrame)->SIZES;
BENCHMARK(BM_RenderBlank)->SIZES;
BENCHMARK(BM_RenderDense)->SIZES;

// BM_RenderScreen_<workload>, BM_RenderChanging_<workload> and
// BM_RenderTrickle_<workload>, by size.
const bool kStreamsRegistered = [] {
  for (const char* name : kWorkloads) {
    benchmark::RegisterBenchmark((std::string("BM_RenderScreen_") + name).c_str(),
                                 [name](benchmark::State& state) { render_stream(state, name, 1); })
        ->SIZES;
  }
  for (const char* name : kWorkloads) {
    benchmark::RegisterBenchmark((std::string("BM_RenderChanging_") + name).c_str(),
                                 [name](benchmark::State& state) { render_stream(state, name, kChangingFrames); })
        ->SIZES;
  }
  for (const char* name : kWorkloads) {
    benchmark::RegisterBenchmark((std::string("BM_RenderTrickle_") + name).c_str(), [name](benchmark::State& state) {
      render_stream(state, name, kChangingFrames, kTrickleRead);
    })->SIZES;
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
