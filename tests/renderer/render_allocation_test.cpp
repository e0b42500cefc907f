// A frame on warm caches allocates nothing: this binary counts every call
// of the global operator new.
#include "renderer/renderer.hpp"
#include "support/memory_grid.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

// The replaced operators pair malloc with free; GCC cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
// Tests read the counter before and after the frames and compare the difference, so what the test
// framework allocates earlier does not matter.
std::atomic<long> g_allocations{0};
}

// The default array form of new forwards here, so vectors and arrays count too, while direct calls
// of malloc do not. A size of 0 asks for one byte, because malloc(0) may return null, which would
// be thrown as bad_alloc.
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
// Both forms must free with std::free, since the replaced operator new takes its memory from
// malloc.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace velmo::renderer {
namespace {

using grid::Cell;
using grid::Color;

test::MemoryGrid busy_screen() {
  test::MemoryGrid grid(60, 20, 5);
  for (int line = -5; line < 20; ++line) {
    for (int col = 0; col < 60; ++col) {
      const auto ch = static_cast<char32_t>((line * 60 + col) % 7 == 0 ? U'\u2502' : U'!' + (line * 11 + col) % 90);
      grid.at(line, col) = Cell::make(ch, Color::indexed(static_cast<std::uint8_t>(col % 16)),
                                      col % 9 == 0 ? Color::rgb(10, 20, 30) : Color::default_background(),
                                      col % 5 == 0 ? grid::kUnderline | grid::kInverse : 0u);
    }
  }
  grid.set_selection(grid::SelectionRange{.start = {3, 10}, .end = {6, 20}});
  grid.set_display_offset(2);
  grid.set_cursor(4, 4);
  return grid;
}

TEST(RenderAllocation, WarmFramesAllocateNothing) {
  auto r = Renderer::create(60, 20, 16.0f);
  ASSERT_TRUE(r.has_value());
  const auto grid = busy_screen();
  r->render(grid, kUnderline, true);
  r->render(grid, kUnderline, true);
  const long before = g_allocations.load();
  for (int i = 0; i < 5; ++i) r->render(grid, static_cast<CursorShape>(i % 3), i % 2 == 0);
  EXPECT_EQ(g_allocations.load() - before, 0);
}

// Screens shown in turn, as a busy session changes part of its screen each
// frame: rows scrolled, cells rewritten, a box drawn. Once each has been
// painted a few times, painting them again allocates nothing.
TEST(RenderAllocation, ChangingFramesAllocateNothingOnceWarm) {
  auto r = Renderer::create(60, 20, 16.0f);
  ASSERT_TRUE(r.has_value());
  std::vector<test::MemoryGrid> screens(3, busy_screen());
  for (int line = -5; line < 19; ++line) {
    for (int col = 0; col < 60; ++col) screens[1].at(line, col) = screens[0].at(line + 1, col);
  }
  for (int col = 0; col < 60; col += 3) screens[1].at(19, col) = Cell::make(U'x', Color::rgb(200, 100, 50));
  for (int col = 10; col < 40; ++col) {
    screens[2].at(8, col) = Cell::make(U'\u2500', Color::indexed(3));
    screens[2].at(12, col) = Cell::make(U'\u2550', Color::indexed(5), Color::indexed(17));
  }
  screens[2].set_selection(std::nullopt);
  for (int i = 0; i < 12; ++i) r->render(screens[static_cast<std::size_t>(i % 3)], kBlock, true);
  const long before = g_allocations.load();
  for (int i = 0; i < 9; ++i) r->render(screens[static_cast<std::size_t>(i % 3)], kBar, i % 2 == 0);
  EXPECT_EQ(g_allocations.load() - before, 0);
}

TEST(RenderAllocation, BlankFramesAllocateNothing) {
  auto r = Renderer::create(80, 24, 16.0f);
  ASSERT_TRUE(r.has_value());
  test::MemoryGrid grid(80, 24);
  r->render(grid, kBlock, true);
  const long before = g_allocations.load();
  r->render(grid, kBlock, true);
  r->render(grid, kBar, false);
  EXPECT_EQ(g_allocations.load() - before, 0);
}

}  // namespace
}  // namespace velmo::renderer
