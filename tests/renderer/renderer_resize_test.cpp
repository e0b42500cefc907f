// A resize whose new picture cannot be allocated leaves the renderer as it was.
#include "renderer/renderer.hpp"
#include "support/memory_grid.hpp"
#include "support/refusing_new.hpp"

#include <gtest/gtest.h>

#include <new>
#include <vector>

namespace velmo::renderer {
namespace {

TEST(RendererResize, AFailedAllocationChangesNothing) {
  auto r = Renderer::create(80, 24, 16.0f);
  ASSERT_TRUE(r.has_value());
  test::MemoryGrid grid(80, 24);
  grid.at(0, 0) = grid::Cell::make(U'X', grid::Color::indexed(1), grid::Color::default_background(), 0u);
  r->render(grid, kBlock, true);
  r->take_dirty();
  const std::vector<std::uint8_t> picture(r->pixels().begin(), r->pixels().end());
  const std::uint32_t width = r->pixel_width(), height = r->pixel_height();

  {
    const test::RefuseLargeAllocations refuse(picture.size() + 1);
    EXPECT_THROW(r->resize(200, 60), std::bad_alloc);
  }
  EXPECT_EQ(r->pixel_width(), width);
  EXPECT_EQ(r->pixel_height(), height);
  EXPECT_FALSE(r->dirty());
  EXPECT_TRUE(std::equal(picture.begin(), picture.end(), r->pixels().begin(), r->pixels().end()));
  // The picture still matches its size: a render after the failure is sound.
  r->render(grid, kBlock, true);
  EXPECT_EQ(r->pixels().size(), std::size_t{width} * height * 4);

  r->resize(200, 60);
  EXPECT_EQ(r->pixel_width(), 200u * r->cell_width());
  EXPECT_EQ(r->pixel_height(), 60u * r->cell_height());
  EXPECT_EQ(r->pixels().size(), std::size_t{r->pixel_width()} * r->pixel_height() * 4);
}

}  // namespace
}  // namespace velmo::renderer
