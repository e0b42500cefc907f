#pragma once
// Where a glyph's bitmap lies relative to its cell.

#include "glyph_cache/glyph_cache.hpp"

#include <cstdint>

namespace velmo::renderer {

struct GlyphShape {
  enum Kind : std::uint8_t { kEmpty, kInside, kSpills };
  Kind kind = kEmpty;
  std::int32_t xmin = 0;
  std::int32_t top = 0;  // bitmap top below the cell top: baseline - (ymin + height)
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // The cells the bitmap overlaps, relative to its own: rows up (negative)
  // to down, columns left (negative) to right.
  std::int32_t up = 0, down = 0, left = 0, right = 0;

  static GlyphShape of(const glyph_cache::Glyph& glyph, std::uint32_t cell_width, std::uint32_t cell_height,
                       std::int32_t baseline);
};

}  // namespace velmo::renderer
