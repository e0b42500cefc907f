/*
 * Pins the embedded font to one exact file and checks the glyph cache against numbers that follow
 * from that font. The cache tests create a cache at a font size, look glyphs up by character, bold
 * and italic, and read back the cell size, the glyph's placement or the counters. rasterised()
 * counts the glyphs drawn so far while size() counts the entries held, so the two part once an
 * entry is evicted.
 */
#include "glyph_cache/embedded_font.hpp"
#include "glyph_cache/glyph_cache.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <span>
#include <string>
#include <fstream>
#include <iterator>

namespace velmo::glyph_cache {
namespace {

std::string sha256_hex(std::span<const std::byte> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // A failure gives a text that cannot equal a hex digest, so the comparison in the test fails and
  // shows it.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return "digest failed";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

// JetBrains Mono Regular 2.304 exactly: the pixels of every test follow from it.
TEST(EmbeddedFont, IsJetBrainsMonoRegular2304) {
  const auto font = embedded_font();
  EXPECT_EQ(font.size(), 273900u);
  EXPECT_EQ(sha256_hex(font), "a0bf60ef0f83c5ed4d7a75d45838548b1f6873372dfac88f71804491898d138f");

  std::ifstream in(VELMO_FONT_FILE, std::ios::binary);
  ASSERT_TRUE(in) << VELMO_FONT_FILE;
  const std::vector<char> file((std::istreambuf_iterator<char>(in)), {});
  // Must stop the test on a mismatch: the memcmp below reads file.size() bytes from both sides.
  ASSERT_EQ(font.size(), file.size());
  EXPECT_EQ(std::memcmp(font.data(), file.data(), file.size()), 0);
}

TEST(FontFace, RejectsBytesThatAreNoFont) {
  std::string text(4096, 'x');
  const auto font = FontFace::load(std::as_bytes(std::span(text)));
  ASSERT_FALSE(font.has_value());
  EXPECT_EQ(font.error(), "unknown file format");
}

TEST(FontFace, MAdvancesSixHundredUnits) {
  auto font = FontFace::load(embedded_font());
  ASSERT_TRUE(font.has_value()) << font.error();
  const std::uint32_t m = font->glyph_index(U'M');
  EXPECT_NE(m, 0u);
  EXPECT_FLOAT_EQ(font->advance_width(m, 1000.0f), 600.0f);
  // Compared exactly, so the order of the arithmetic counts: the scale 16 / 1000 is worked out
  // first and then multiplied by 600, giving about 9.6.
  EXPECT_EQ(font->advance_width(m, 16.0f), 600.0f * (16.0f / 1000.0f));
}

TEST(GlyphCache, CellMetrics) {
  struct Row {
    float size;
    std::uint32_t width;
    std::uint32_t height;
  };
  // Widths are 0.6 times the size rounded up, and at least 1: 12 gives 7.2, so 8. Heights are 1.4
  // times the size rounded up: 12 gives 16.8, so 17. Sizes of zero or less give height 0, and a
  // huge size stops at UINT32_MAX instead of wrapping.
  const Row rows[] = {
      {.size = 16, .width = 10, .height = 23}, {.size = 10, .width = 6, .height = 14},
      {.size = 15, .width = 9, .height = 21},  {.size = 12, .width = 8, .height = 17},
      {.size = 0, .width = 1, .height = 0},    {.size = -3, .width = 1, .height = 0},
      {.size = 17, .width = 11, .height = 24}, {.size = 1e12f, .width = UINT32_MAX, .height = UINT32_MAX},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "font size " << row.size);
    auto cache = GlyphCache::create(row.size);
    ASSERT_TRUE(cache.has_value()) << cache.error();
    EXPECT_EQ(cache->cell_width(), row.width);
    EXPECT_EQ(cache->cell_height(), row.height);
    EXPECT_EQ(cache->font_size(), row.size);
    EXPECT_FLOAT_EQ(cache->line_height_factor(), 1.4f);
  }
}

TEST(GlyphCache, RasterisesOncePerKey) {
  auto cache = GlyphCache::create(16.0f);
  ASSERT_TRUE(cache.has_value());
  const Glyph& a = cache->get({U'a', false, false});
  EXPECT_GT(a.width, 0u);
  EXPECT_GT(a.height, 0u);
  EXPECT_EQ(a.bitmap.size(), static_cast<std::size_t>(a.width) * a.height);
  cache->get({U'a', false, false});
  cache->get({U'a', false, false});
  EXPECT_EQ(cache->rasterised(), 1u);
  EXPECT_EQ(cache->size(), 1u);
}

TEST(GlyphCache, PlainAndBoldAreTwoEntriesWithEqualBitmaps) {
  auto cache = GlyphCache::create(16.0f);
  ASSERT_TRUE(cache.has_value());
  // Copies rather than references, so the comparisons do not depend on what the later lookups do
  // to the cache.
  const Glyph plain = cache->get({U'a', false, false});
  const Glyph bold = cache->get({U'a', true, false});
  const Glyph italic = cache->get({U'a', false, true});
  EXPECT_EQ(cache->rasterised(), 3u);
  EXPECT_EQ(cache->size(), 3u);
  EXPECT_EQ(plain.bitmap, bold.bitmap);
  EXPECT_EQ(plain.bitmap, italic.bitmap);
  EXPECT_EQ(plain.xmin, bold.xmin);
  EXPECT_EQ(plain.ymin, bold.ymin);
}

TEST(GlyphCache, GlyphPlacement) {
  auto cache = GlyphCache::create(16.0f);
  ASSERT_TRUE(cache.has_value());
  // Capitals sit on the baseline; g descends below it.
  EXPECT_EQ(cache->get({U'H', false, false}).ymin, 0);
  EXPECT_LT(cache->get({U'g', false, false}).ymin, 0);
  // Box lines reach past the cell's left edge and above its top (baseline 17).
  EXPECT_LT(cache->get({U'\u2500', false, false}).xmin, 0);
  const Glyph& vertical = cache->get({U'\u2502', false, false});
  // ymin is the bottom edge relative to the baseline, so ymin plus the height is the top edge: a
  // ymin of -5 and a height of 25 would reach 20, above the 17 pixels over the baseline.
  EXPECT_GT(vertical.ymin + static_cast<std::int32_t>(vertical.height), 17);
}

TEST(GlyphCache, MissingCharacterUsesTheMissingGlyphShape) {
  auto cache = GlyphCache::create(16.0f);
  ASSERT_TRUE(cache.has_value());
  const Glyph cjk = cache->get({U'\u4E2D', false, false});
  const Glyph other = cache->get({U'\U0010FFFD', false, false});
  EXPECT_GT(cjk.width, 0u);
  EXPECT_EQ(cjk.bitmap, other.bitmap);
  // The two characters share a shape but not an entry: each is kept under the character asked for.
  EXPECT_EQ(cache->size(), 2u);
  EXPECT_TRUE(cache->holds({U'\u4E2D', false, false}));
}

TEST(GlyphCache, ZeroFontSizeGivesEmptyGlyphs) {
  // Size 0 is no error: the cache is made and its lookups give glyphs without pixels.
  auto cache = GlyphCache::create(0.0f);
  ASSERT_TRUE(cache.has_value());
  const Glyph& g = cache->get({U'A', false, false});
  EXPECT_EQ(g.width, 0u);
  EXPECT_EQ(g.height, 0u);
  EXPECT_TRUE(g.bitmap.empty());
}

TEST(GlyphCache, KeyAfterTheCapacityEvictsTheOldestLookup) {
  auto cache = GlyphCache::create(10.0f);
  ASSERT_TRUE(cache.has_value());
  ASSERT_EQ(GlyphCache::kCapacity, 4096u);
  const auto key = [](std::uint32_t i) { return GlyphKey{static_cast<char32_t>(0x100 + i), false, false}; };
  for (std::uint32_t i = 0; i < 4096; ++i) cache->get(key(i));
  EXPECT_EQ(cache->size(), 4096u);
  cache->get(key(0));  // looked up again: key(1) is now the oldest
  cache->get(key(4096));
  EXPECT_EQ(cache->size(), 4096u);
  EXPECT_TRUE(cache->holds(key(0)));
  EXPECT_FALSE(cache->holds(key(1)));
  EXPECT_TRUE(cache->holds(key(2)));
  EXPECT_TRUE(cache->holds(key(4096)));
  // 4096 first lookups plus key(4096); the second lookup of key(0) was a hit and drew nothing.
  EXPECT_EQ(cache->rasterised(), 4097u);
  // An evicted key is rasterised afresh.
  cache->get(key(1));
  EXPECT_EQ(cache->rasterised(), 4098u);
  // key(2) was the oldest once key(1) had gone. The holds(key(2)) call above must not count as a
  // lookup, or key(3) would have been evicted here instead.
  EXPECT_FALSE(cache->holds(key(2)));
}

}  // namespace
}  // namespace velmo::glyph_cache
