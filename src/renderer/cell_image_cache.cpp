/*
 * Produces the pixels of one cell image, either painted from a glyph's coverage bitmap or copied
 * from a cell already on the picture. Painting lays down background, clipped glyph, underline and
 * strikeout in that order, each over the last. Both ways write into image.pixels without sizing
 * it, and copying leaves shape and look for the caller to set.
 */
#include "renderer/cell_image_cache.hpp"

#include "renderer/coverage_blend.hpp"
#include "renderer/pixel_ops.hpp"

#include <algorithm>

namespace velmo::renderer {

void paint_cell_image(CellImage& image, const CellImageKey& key, const glyph_cache::Glyph& glyph,
                      std::int32_t baseline, std::uint32_t cell_width, std::uint32_t cell_height, bool avx2) {
  const std::size_t cw = cell_width;
  image.shape = GlyphShape::of(glyph, cell_width, cell_height, baseline);
  image.look = {key.glyph, key.fg, key.bg};
  // This fill must come before the blend, which takes key.bg as the colour under every pixel
  // instead of reading it.
  fill_pixels(image.pixels.data(), image.pixels.size(), key.bg);
  if (image.shape.kind != GlyphShape::kEmpty) {
    // The part of the bitmap inside the cell.
    const std::int64_t x0 = std::max<std::int64_t>(image.shape.xmin, 0);
    // With xmin -2, a bitmap 12 wide and a cell 8 wide, x runs from 0 to 8 and coverage is read
    // from bitmap column 2.
    const std::int64_t x1 = std::min<std::int64_t>(image.shape.xmin + static_cast<std::int64_t>(glyph.width), cw);
    const std::int64_t y0 = std::max<std::int64_t>(image.shape.top, 0);
    const std::int64_t y1 =
        std::min<std::int64_t>(image.shape.top + static_cast<std::int64_t>(glyph.height), cell_height);
    if (x0 < x1 && y0 < y1) {
      blend_coverage_on({image.pixels.data() + y0 * cw + x0, cw,
                         glyph.bitmap.data() + (y0 - image.shape.top) * glyph.width + (x0 - image.shape.xmin),
                         glyph.width, static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0),
                         key.fg},
                        key.bg, avx2);
    }
  }
  // Underline, then strikeout, over the glyph, as a cell is painted.
  if ((key.glyph & kImageUnderline) && cell_height >= 2) {
    // The height check above keeps this unsigned subtraction from wrapping.
    fill_pixels(image.pixels.data() + (cell_height - 2) * cw, cw, key.fg);
  }
  if ((key.glyph & kImageStrikeout) && cell_height > 0) {
    fill_pixels(image.pixels.data() + (cell_height / 2) * cw, cw, key.fg);
  }
}

void copy_cell_image(CellImage& image, const Pixel* cell, std::size_t stride, std::uint32_t cell_width,
                     std::uint32_t cell_height) {
  for (std::size_t y = 0; y < cell_height; ++y) {
    // Goes row by row because image rows lie cell_width pixels apart and the source's rows stride
    // apart.
    copy_pixels(image.pixels.data() + y * cell_width, cell + y * stride, cell_width);
  }
}

}  // namespace velmo::renderer
