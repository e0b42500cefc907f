#include "renderer/glyph_shape.hpp"

#include <algorithm>

namespace velmo::renderer {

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

}  // namespace velmo::renderer
