/*
 * Places a glyph's bitmap against its cell from the font metrics and the baseline, then works out
 * which neighbouring cells a bitmap that leaves the cell touches.
 */
#include "renderer/glyph_shape.hpp"

#include <algorithm>

namespace velmo::renderer {

namespace {

// Rounds a / b toward minus infinity, for b > 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Rounding down puts offset -1 in cell -1, where plain division would give 0; a zero cell size
// must not divide.
std::int32_t reach(std::int64_t a, std::uint32_t cell) {
  if (cell == 0) return 0;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(floor_div(a, cell), INT32_MIN, INT32_MAX));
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
  // Reaches stay zero: only its own cell is touched.
  if (inside) return s;
  s.left = reach(glyph.xmin, cell_width);
  // The last pixel counts, not the one past it: xmin 0 and width 8 in 8-pixel cells give 7 / 8 =
  // 0, width 9 gives 1.
  s.right = reach(glyph.xmin + static_cast<std::int64_t>(glyph.width) - 1, cell_width);
  s.up = reach(top, cell_height);
  s.down = reach(top + static_cast<std::int64_t>(glyph.height) - 1, cell_height);
  return s;
}

}  // namespace velmo::renderer
