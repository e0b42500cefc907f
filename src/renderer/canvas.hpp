#pragma once
// The picture being painted, and the two ways of writing into it that the
// rules spell out pixel by pixel: opaque fills and the glyph blend.

#include "glyph_cache/glyph_cache.hpp"
#include "renderer/color.hpp"

#include <cstddef>
#include <cstdint>

namespace velmo::renderer {

struct Canvas {
  std::uint8_t* bytes;
  std::size_t size;  // bytes; may be short of width x height x 4 when that product wraps
  std::uint32_t width;
  std::uint32_t height;

  Pixel* pixels() const { return reinterpret_cast<Pixel*>(bytes); }
};

// Opaque fill of [x0, x1) x [y0, y1), clipped to the picture and to the
// buffer's end.
void fill_rect(const Canvas& canvas, std::int64_t x0, std::int64_t x1, std::int64_t y0, std::int64_t y1, Pixel px);

// Blends `glyph` with its top left pixel at (gx, gy), pixel by pixel,
// clipped to the picture and to the buffer's end.
void blend_glyph(const Canvas& canvas, const glyph_cache::Glyph& glyph, std::int64_t gx, std::int64_t gy, Pixel fg);

}  // namespace velmo::renderer
