// Render cost against the memory floor, at 80x24 and 240x67 cells, 16 px:
//   Fill        one vectorised fill of a buffer of the picture's size
//   RenderBlank a blank screen with a block cursor
//   RenderDense every cell a printable character, eight foreground and
//               three background colours, underline here and there; the
//               caches are warm after the first frame
// Targets: RenderBlank within 1.3x of Fill, RenderDense within 3x.
#include "../tests/support/memory_grid.hpp"
#include "renderer/pixel_ops.hpp"
#include "renderer/renderer.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using velmo::grid::Cell;
using velmo::grid::Color;
using velmo::grid::NamedColor;
using velmo::renderer::Renderer;

constexpr float kFontSize = 16.0f;

Renderer make_renderer(int cols, int rows) {
  auto r = Renderer::create(cols, rows, kFontSize);
  if (!r) std::abort();
  return std::move(*r);
}

velmo::test::MemoryGrid dense_screen(int cols, int rows) {
  velmo::test::MemoryGrid grid(cols, rows);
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
  velmo::test::MemoryGrid grid(cols, rows);
  for (auto _ : state) {
    r.render(grid, velmo::renderer::kBlock, true);
    benchmark::DoNotOptimize(r.pixels().data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(r.pixels().size()));
}

void BM_RenderDense(benchmark::State& state) {
  const int cols = static_cast<int>(state.range(0)), rows = static_cast<int>(state.range(1));
  Renderer r = make_renderer(cols, rows);
  const auto grid = dense_screen(cols, rows);
  r.render(grid, velmo::renderer::kBlock, true);  // warm the caches
  const std::uint64_t rasterised = r.glyph_cache().rasterised();
  for (auto _ : state) {
    r.render(grid, velmo::renderer::kBlock, true);
    benchmark::DoNotOptimize(r.pixels().data());
    benchmark::ClobberMemory();
  }
  if (r.glyph_cache().rasterised() != rasterised) state.SkipWithError("glyphs were rasterised again");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(r.pixels().size()));
}

#define SIZES Args({80, 24})->Args({240, 67})->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_Fill)->SIZES;
BENCHMARK(BM_CopyFrame)->SIZES;
BENCHMARK(BM_RenderBlank)->SIZES;
BENCHMARK(BM_RenderDense)->SIZES;

}  // namespace

BENCHMARK_MAIN();
