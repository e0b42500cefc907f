#include "renderer/cell_image_cache.hpp"

#include "renderer/blend.hpp"
#include "renderer/pixel_ops.hpp"

#include <algorithm>

namespace velmo::renderer {

namespace {

std::size_t capacity_for(std::uint32_t cw, std::uint32_t ch) {
  const std::uint64_t bytes = static_cast<std::uint64_t>(cw) * ch * sizeof(Pixel);
  if (bytes == 0) return CellImageCache::kMaxEntries;
  return static_cast<std::size_t>(
      std::clamp<std::uint64_t>(CellImageCache::kMaxBytes / bytes, 1, CellImageCache::kMaxEntries));
}

}  // namespace

GlyphShape GlyphShape::of(const glyph_cache::Glyph& glyph, std::uint32_t cell_width, std::uint32_t cell_height,
                          std::int32_t baseline) {
  GlyphShape s;
  if (glyph.width == 0 || glyph.height == 0) return s;
  const std::int64_t top = static_cast<std::int64_t>(baseline) - (glyph.ymin + static_cast<std::int64_t>(glyph.height));
  s.xmin = glyph.xmin;
  s.top = static_cast<std::int32_t>(std::clamp<std::int64_t>(top, INT32_MIN, INT32_MAX));
  s.width = glyph.width;
  s.height = glyph.height;
  const bool inside = glyph.xmin >= 0 && glyph.xmin + static_cast<std::int64_t>(glyph.width) <= cell_width &&
                      top >= 0 && top + static_cast<std::int64_t>(glyph.height) <= cell_height;
  s.kind = inside ? GlyphShape::kInside : GlyphShape::kSpills;
  return s;
}

CellImageCache::CellImageCache(std::uint32_t cell_width, std::uint32_t cell_height)
    : cell_width_(cell_width), cell_height_(cell_height), cache_(capacity_for(cell_width, cell_height)) {}

// A hit only stamps the entry with its frame; the recency order is brought
// up to date when an insertion needs room (second chance), so that frames
// whose cells are all known do no list work.
const CellImage* CellImageCache::find(const CellImageKey& key, std::uint64_t frame) {
  CellImage* hit = cache_.peek(key);
  if (hit != nullptr) hit->frame = frame;
  return hit;
}

const CellImage* CellImageCache::insert(const CellImageKey& key, const glyph_cache::Glyph& glyph,
                                        std::int32_t baseline, std::uint64_t frame) {
  if (cache_.size() == cache_.capacity()) {
    // Walk from the least recently queued entry: entries in use by this
    // frame must stay, entries used since they were queued get a second
    // round, the first other one goes. Each entry is passed over at most
    // twice, so the walk is bounded.
    for (std::size_t steps = 0;; ++steps) {
      if (steps > 2 * cache_.capacity()) return nullptr;
      CellImage* oldest = const_cast<CellImage*>(cache_.least_recent());
      if (oldest->frame != frame && oldest->frame == oldest->queued) break;
      if (oldest->frame != frame) oldest->queued = oldest->frame;
      cache_.requeue_least_recent();
    }
  }
  if (cache_.size() == cache_.capacity()) ++epoch_;
  CellImage& image = cache_.recycle(key);
  image.frame = frame;
  image.queued = frame;
  image.shape = GlyphShape::of(glyph, cell_width_, cell_height_, baseline);
  if (image.shape.kind == GlyphShape::kSpills) {
    image.pixels.clear();
    return &image;
  }
  const std::size_t cw = cell_width_;
  const std::size_t n = cw * cell_height_;
  image.pixels.resize(n);
  fill_pixels(image.pixels.data(), n, key.bg);
  if (image.shape.kind == GlyphShape::kInside) {
    auto* bytes = reinterpret_cast<std::uint8_t*>(image.pixels.data());
    for (std::uint32_t j = 0; j < glyph.height; ++j) {
      const std::uint8_t* coverage = glyph.bitmap.data() + static_cast<std::size_t>(j) * glyph.width;
      const std::size_t y = static_cast<std::size_t>(image.shape.top) + j;
      std::uint8_t* row = bytes + (y * cw + static_cast<std::size_t>(glyph.xmin)) * 4;
      for (std::uint32_t i = 0; i < glyph.width; ++i) {
        if (coverage[i] != 0) blend_pixel(row + static_cast<std::size_t>(i) * 4, coverage[i], key.fg);
      }
    }
  }
  // Underline, then strikeout, over the glyph, as a cell is painted.
  if ((key.glyph & kImageUnderline) && cell_height_ >= 2) {
    fill_pixels(image.pixels.data() + (cell_height_ - 2) * cw, cw, key.fg);
  }
  if ((key.glyph & kImageStrikeout) && cell_height_ > 0) fill_pixels(image.pixels.data() + (cell_height_ / 2) * cw, cw, key.fg);
  return &image;
}

}  // namespace velmo::renderer
