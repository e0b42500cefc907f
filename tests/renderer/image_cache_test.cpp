// The bounded cache of cell pictures: its bound in entries and bytes, the
// pictures a frame uses staying put until it ends, serials that tell a
// recycled entry from the one a pointer was taken for, and the table of
// first sightings.
#include "renderer/cell_image_cache.hpp"
#include "renderer/composite_key.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace velmo::renderer {
namespace {

CellImageKey key(std::uint32_t i) { return {0x21 + i, 0xFF000000u | i, 0xFF101010u}; }

TEST(ImageCache, BoundInEntriesAndBytes) {
  struct Row {
    std::uint32_t cw, ch;
    std::size_t images, composites;
  };
  const Row rows[] = {
      {.cw = 10, .ch = 23, .images = kCellImageEntries, .composites = kCompositeEntries},  // 16 px
      {.cw = 36, .ch = 84, .images = kCellImageBytes / (36 * 84 * 4), .composites = kCompositeBytes / (36 * 84 * 4)},
      {.cw = 4000, .ch = 4000, .images = 1, .composites = 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.cw << "x" << row.ch);
    const CellImageCache images(row.cw, row.ch, kCellImageEntries, kCellImageBytes);
    const CompositeCache composites(row.cw, row.ch, kCompositeEntries, kCompositeBytes);
    EXPECT_EQ(images.capacity(), row.images);
    EXPECT_EQ(composites.capacity(), row.composites);
  }
}

TEST(ImageCache, PicturesInUseByTheFrameStay) {
  CellImageCache cache(10, 23, 8, 1u << 20);
  ASSERT_EQ(cache.capacity(), 8u);
  std::vector<const CellImage*> made;
  for (std::uint32_t i = 0; i < 8; ++i) {
    CellImage* image = cache.make(key(i), 1);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixels.size(), 230u);
    made.push_back(image);
  }
  // All eight are used by frame 1: a ninth has no room in it.
  EXPECT_EQ(cache.make(key(8), 1), nullptr);
  // In frame 2, with entry 3 used again, a new entry takes the place of
  // another one; that one's key is gone and its serial has changed.
  ASSERT_EQ(cache.find(key(3), 2), made[3]);
  const std::uint64_t serial = made[3]->serial;
  CellImage* ninth = cache.make(key(8), 2);
  ASSERT_NE(ninth, nullptr);
  EXPECT_NE(ninth, made[3]);
  EXPECT_EQ(made[3]->serial, serial);
  int gone = 0;
  for (std::uint32_t i = 0; i < 8; ++i) gone += cache.find(key(i), 2) == nullptr;
  EXPECT_EQ(gone, 1);
  EXPECT_EQ(cache.find(key(8), 2), ninth);
  EXPECT_EQ(cache.size(), 8u);
}

TEST(ImageCache, FirstSightingsAreRemembered) {
  CellImageCache cache(10, 23, kCellImageEntries, kCellImageBytes);
  for (std::uint32_t i = 0; i < 1000; ++i) EXPECT_FALSE(cache.seen_before(key(i))) << i;
  for (std::uint32_t i = 0; i < 1000; ++i) EXPECT_TRUE(cache.seen_before(key(i))) << i;
}

}  // namespace
}  // namespace velmo::renderer
