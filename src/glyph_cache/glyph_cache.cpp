/*
 * Fixes the cell size at construction, then serves glyphs by character and style, rasterising each
 * miss at the same font size. The key carries no size, so a different font size needs a new
 * GlyphCache.
 */
#include "glyph_cache/glyph_cache.hpp"

#include "glyph_cache/embedded_font.hpp"

#include <cmath>

namespace velmo::glyph_cache {

namespace {

// f32 to u32 with saturation; not-a-number and negatives give 0.
std::uint32_t saturate_u32(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 4294967296.0f) return UINT32_MAX;
  return static_cast<std::uint32_t>(v);
}

}  // namespace

std::uint32_t cell_width_for(const FontFace& font, float font_size) {
  float w = std::ceil(font.advance_width(font.glyph_index(U'M'), font_size));
  // Keeps a cell at least one pixel wide, even for a zero or not-a-number advance.
  if (!(w >= 1.0f)) w = 1.0f;
  return saturate_u32(w);
}

std::uint32_t cell_height_for(float font_size) {
  // A font size of 16 gives 22.4, rounded up to 23.
  return saturate_u32(std::ceil(GlyphCache::kLineHeightFactor * font_size));
}

std::expected<GlyphCache, std::string> GlyphCache::create(float font_size) {
  auto font = FontFace::load(embedded_font());
  if (!font) return std::unexpected(std::move(font.error()));
  return GlyphCache(std::move(*font), font_size);
}

// regular_ is declared before cell_width_ and so is initialised first; cell_width_for must read
// the member, as the parameter has been moved from.
GlyphCache::GlyphCache(FontFace regular, float font_size)
    : regular_(std::move(regular)),
      font_size_(font_size),
      cell_width_(cell_width_for(regular_, font_size)),
      cell_height_(cell_height_for(font_size)) {}

const Glyph& GlyphCache::get(const GlyphKey& key) {
  if (Glyph* hit = cache_.find(key)) return *hit;
  const FontFace* font = &regular_;
  if (key.bold && key.italic) {
    if (bold_italic_) font = &*bold_italic_;
  } else if (key.bold) {
    if (bold_) font = &*bold_;
  } else if (key.italic) {
    if (italic_) font = &*italic_;
  }
  // An empty raster is cached like any other, so a blank glyph is not rasterised again while it is
  // held.
  Raster r = font->rasterise(font->glyph_index(key.ch), font_size_);
  ++rasterised_;
  return cache_.insert(key, Glyph{std::move(r.bitmap), r.xmin, r.ymin, r.width, r.height});
}

}  // namespace velmo::glyph_cache
