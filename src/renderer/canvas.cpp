/*
 * Writes opaque rectangles and blended glyph bitmaps straight into the canvas's bytes. Coordinates
 * are signed and may lie outside the picture: both functions clip them to its width and height,
 * then check each offset against size / 4, since the buffer may hold fewer pixels than width x
 * height.
 */
#include "renderer/canvas.hpp"

#include "renderer/blend.hpp"
#include "renderer/pixel_ops.hpp"

#include <algorithm>

namespace velmo::renderer {

void fill_rect(const Canvas& canvas, std::int64_t x0, std::int64_t x1, std::int64_t y0, std::int64_t y1, Pixel px) {
  const std::int64_t pw = canvas.width;
  const std::int64_t total = static_cast<std::int64_t>(canvas.size / 4);
  x0 = std::max<std::int64_t>(x0, 0);
  x1 = std::min(x1, pw);
  y0 = std::max<std::int64_t>(y0, 0);
  y1 = std::min<std::int64_t>(y1, canvas.height);
  if (x0 >= x1) return;
  Pixel* const buf = canvas.pixels();
  for (std::int64_t y = y0; y < y1; ++y) {
    // Pixels beyond the end of the buffer are skipped.
    const std::int64_t end = std::min(y * pw + x1, total);
    // Offsets grow with y, so once a row starts at or past the buffer's end no later row fits.
    // With width 10, 25 pixels and columns 2 to 8, row 2 writes 3 pixels (22 to 24) and row 3
    // stops the loop.
    if (end <= y * pw + x0) break;
    fill_pixels(buf + y * pw + x0, static_cast<std::size_t>(end - (y * pw + x0)), px);
  }
}

void blend_glyph(const Canvas& canvas, const glyph_cache::Glyph& glyph, std::int64_t gx, std::int64_t gy, Pixel fg) {
  const std::int64_t pw = canvas.width;
  const std::int64_t ph = canvas.height;
  const std::uint64_t total = canvas.size / 4;
  for (std::int64_t j = 0; j < glyph.height; ++j) {
    const std::int64_t y = gy + j;
    if (y < 0 || y >= ph) continue;
    const std::uint8_t* coverage = glyph.bitmap.data() + j * glyph.width;
    for (std::int64_t i = 0; i < glyph.width; ++i) {
      const std::int64_t x = gx + i;
      // Zero coverage must not reach blend_pixel, which would still set the pixel's alpha to 255.
      if (x < 0 || x >= pw || coverage[i] == 0) continue;
      const std::uint64_t at = static_cast<std::uint64_t>(y * pw + x);
      if (at >= total) continue;
      blend_pixel(canvas.bytes + at * 4, coverage[i], fg);
    }
  }
}

}  // namespace velmo::renderer
