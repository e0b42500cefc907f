#include "renderer/cell_image_cache.hpp"

#include "renderer/coverage_blend.hpp"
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

CellImageCache::CellImageCache(std::uint32_t cell_width, std::uint32_t cell_height, bool avx2)
    : cell_width_(cell_width), cell_height_(cell_height), avx2_(avx2), cache_(capacity_for(cell_width, cell_height)) {}

// A hit only stamps the entry with its frame; the recency order is brought
// up to date when an insertion needs room (second chance), so that frames
// whose cells are all known do no list work.
const CellImage* CellImageCache::find(const CellImageKey& key, std::uint64_t frame) {
  CellImage* hit = cache_.peek(key);
  if (hit != nullptr) hit->frame = frame;
  return hit;
}

// Each hash has a bucket of a few marks. A new mark takes the place of one
// picked in turn, not always the oldest: with more keys than places in a
// bucket, some marks then live long enough to be found again.
bool CellImageCache::seen_before(const CellImageKey& key) {
  const std::uint64_t h = CellImageKeyHash{}(key);
  std::uint32_t* bucket = sightings_.data() + (h & (kSightings / kWays - 1)) * kWays;
  const std::uint32_t mark = static_cast<std::uint32_t>(h >> 32) | 1u;
  for (std::size_t i = 0; i < kWays; ++i) {
    if (bucket[i] == mark) return true;
  }
  bucket[next_way_] = mark;
  next_way_ = (next_way_ + 1) % kWays;
  return false;
}

CellImage* CellImageCache::recycle(const CellImageKey& key, std::uint64_t frame) {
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
  CellImage& image = cache_.recycle(key);
  image.serial = ++serial_;
  image.frame = frame;
  image.queued = frame;
  image.pixels.resize(static_cast<std::size_t>(cell_width_) * cell_height_);
  return &image;
}

const CellImage* CellImageCache::insert_copy(const CellImageKey& key, const GlyphShape& shape, const Pixel* cell,
                                             std::size_t stride, std::uint64_t frame) {
  CellImage* image = recycle(key, frame);
  if (image == nullptr) return nullptr;
  image->shape = shape;
  for (std::size_t y = 0; y < cell_height_; ++y) {
    copy_pixels(image->pixels.data() + y * cell_width_, cell + y * stride, cell_width_);
  }
  return image;
}

const CellImage* CellImageCache::insert(const CellImageKey& key, const glyph_cache::Glyph& glyph,
                                        std::int32_t baseline, std::uint64_t frame) {
  CellImage* found = recycle(key, frame);
  if (found == nullptr) return nullptr;
  CellImage& image = *found;
  image.shape = GlyphShape::of(glyph, cell_width_, cell_height_, baseline);
  const std::size_t cw = cell_width_;
  const std::size_t n = cw * cell_height_;
  fill_pixels(image.pixels.data(), n, key.bg);
  if (image.shape.kind != GlyphShape::kEmpty) {
    // The part of the bitmap inside the cell.
    const std::int64_t x0 = std::max<std::int64_t>(image.shape.xmin, 0);
    const std::int64_t x1 = std::min<std::int64_t>(image.shape.xmin + static_cast<std::int64_t>(glyph.width), cw);
    const std::int64_t y0 = std::max<std::int64_t>(image.shape.top, 0);
    const std::int64_t y1 =
        std::min<std::int64_t>(image.shape.top + static_cast<std::int64_t>(glyph.height), cell_height_);
    if (x0 < x1 && y0 < y1) {
      blend_coverage({image.pixels.data() + y0 * cw + x0, cw,
                      glyph.bitmap.data() + (y0 - image.shape.top) * glyph.width + (x0 - image.shape.xmin),
                      glyph.width, static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0), key.fg},
                     avx2_);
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
