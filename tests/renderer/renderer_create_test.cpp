/*
 * Checks the sizes a Renderer reports after creation, after a resize and after a move. Each test
 * creates its own renderer from columns, lines and a font size, then compares its figures with one
 * rule: the picture is the cell size times the grid size, at four bytes a pixel. Nothing is drawn
 * here, so where pixel values are examined they must all be zero.
 */
#include "renderer/renderer.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace velmo::renderer {
namespace {

TEST(RendererCreate, EightyByTwentyFourAtSixteen) {
  auto r = Renderer::create(80, 24, 16.0f);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->cell_width(), 10u);
  EXPECT_EQ(r->cell_height(), 23u);
  EXPECT_EQ(r->pixel_width(), 800u);
  EXPECT_EQ(r->pixel_height(), 552u);
  // The all-zero check below would pass on an empty buffer, so the size is asserted first.
  ASSERT_EQ(r->pixels().size(), 800u * 552u * 4u);
  EXPECT_TRUE(std::ranges::all_of(r->pixels(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_TRUE(r->dirty());
  EXPECT_EQ(r->baseline(), 17);
}

TEST(RendererCreate, MetricsAndBaselineBySize) {
  struct Row {
    float size;
    std::uint32_t cw, ch;
    std::int32_t baseline;
  };
  // Size 0 is the edge row: the cell keeps a width of 1 but has height 0, so 3x2 cells give a 3x0
  // picture.
  const Row rows[] = {
      {.size = 16, .cw = 10, .ch = 23, .baseline = 17}, {.size = 10, .cw = 6, .ch = 14, .baseline = 10},
      {.size = 12, .cw = 8, .ch = 17, .baseline = 13},  {.size = 15, .cw = 9, .ch = 21, .baseline = 16},
      {.size = 20, .cw = 12, .ch = 28, .baseline = 21}, {.size = 0, .cw = 1, .ch = 0, .baseline = 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "font size " << row.size);
    auto r = Renderer::create(3, 2, row.size);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->cell_width(), row.cw);
    EXPECT_EQ(r->cell_height(), row.ch);
    EXPECT_EQ(r->baseline(), row.baseline);
    EXPECT_EQ(r->pixel_width(), 3 * row.cw);
    EXPECT_EQ(r->pixel_height(), 2 * row.ch);
    // At size 16 this is 3 * 10 * 2 * 23 * 4 = 5520 bytes.
    EXPECT_EQ(r->pixels().size(), std::size_t{3} * row.cw * 2 * row.ch * 4);
  }
}

TEST(RendererCreate, FontSizeZeroGivesAnEmptyPicture) {
  auto r = Renderer::create(80, 24, 0.0f);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->pixel_width(), 80u);
  EXPECT_EQ(r->pixel_height(), 0u);
  EXPECT_TRUE(r->pixels().empty());
}

TEST(RendererCreate, ResizeAppliesThePixelSizeRule) {
  auto r = Renderer::create(80, 24, 16.0f);
  ASSERT_TRUE(r.has_value());
  // take_dirty returns the flag and clears it, so the flag seen after resize must come from resize
  // itself.
  EXPECT_TRUE(r->take_dirty());
  EXPECT_FALSE(r->dirty());
  r->resize(100, 30);
  EXPECT_TRUE(r->dirty());
  EXPECT_EQ(r->pixel_width(), 1000u);
  EXPECT_EQ(r->pixel_height(), 690u);
  ASSERT_EQ(r->pixels().size(), 1000u * 690u * 4u);
  EXPECT_TRUE(std::ranges::all_of(r->pixels(), [](std::uint8_t b) { return b == 0; }));
  // Zero columns are accepted by resize and leave an empty picture.
  r->resize(0, 5);
  EXPECT_EQ(r->pixel_width(), 0u);
  EXPECT_TRUE(r->pixels().empty());
}

TEST(RendererCreate, MovedRendererKeepsWorking) {
  auto r = Renderer::create(2, 1, 16.0f);
  ASSERT_TRUE(r.has_value());
  Renderer moved = std::move(*r);
  EXPECT_EQ(moved.pixel_width(), 20u);
  EXPECT_EQ(moved.cell_height(), 23u);
}

}  // namespace
}  // namespace velmo::renderer
