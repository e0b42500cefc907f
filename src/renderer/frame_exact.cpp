// The frame painter's last pass: in painting order, the own painting of
// cells that have no picture or lie under earlier ink, and spilled ink that
// no composite holds.
#include "renderer/cell_keys.hpp"
#include "renderer/coverage_blend.hpp"
#include "renderer/frame_painter.hpp"
#include "renderer/pixel_ops.hpp"

#include <algorithm>

namespace velmo::renderer {

using glyph_cache::Glyph;

// Blends the part of the bitmap at (gx, gy) that lies in [x0, x1) x [y0, y1),
// a rectangle inside the picture.
void FramePainter::blend_part(const Glyph& glyph, std::int64_t gx, std::int64_t gy, std::int64_t x0,
                              std::int64_t x1, std::int64_t y0, std::int64_t y1, Pixel fg) {
  x0 = std::max(x0, gx);
  x1 = std::min<std::int64_t>(x1, gx + glyph.width);
  y0 = std::max(y0, gy);
  y1 = std::min<std::int64_t>(y1, gy + glyph.height);
  if (x0 >= x1 || y0 >= y1) return;
  blend_coverage({canvas_.pixels() + y0 * canvas_.width + x0, canvas_.width,
                  glyph.bitmap.data() + (y0 - gy) * glyph.width + (x0 - gx), glyph.width,
                  static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0), fg},
                 avx2_);
}

// Whether ink of the cell reaches, beyond its own rectangle, a cell of the
// picture that still takes it, or the picture beyond the grid.
bool FramePainter::spill_lands(const ExactCell& e) const {
  const GlyphShape& s = e.shape;
  for (std::int64_t r = std::max<std::int64_t>(e.row + s.up, 0); r <= e.row + s.down; ++r) {
    if (r * cell_height_ >= canvas_.height) break;
    for (std::int64_t c = std::max<std::int64_t>(e.column + s.left, 0); c <= e.column + s.right; ++c) {
      if (c * cell_width_ >= canvas_.width) break;
      if (r == e.row && c == e.column) continue;
      if (r >= visible_rows_ || c >= visible_columns_) return true;
      const TileMarks& m = marks_[static_cast<std::size_t>(r * visible_columns_ + c)];
      const bool later = r > e.row || (r == e.row && c > e.column);
      if (!m.absorbed && !(later && m.filled)) return true;
    }
  }
  return false;
}

void FramePainter::paint_exact(const ExactCell& e) {
  if (e.parts == ExactCell::kSpill && !spill_lands(e)) return;
  const std::int64_t cw = cell_width_;
  const std::int64_t ch = cell_height_;
  const std::int64_t pw = canvas_.width;
  const std::int64_t ph = canvas_.height;
  const std::int64_t x0 = e.column * cw;
  const std::int64_t y0 = e.row * ch;
  const Glyph& glyph = glyphs_->get(key_of(e.plan.glyph));
  const std::int64_t gx = x0 + glyph.xmin;
  const std::int64_t gy = y0 + baseline_ - (glyph.ymin + static_cast<std::int64_t>(glyph.height));
  const std::int64_t cx1 = std::min(x0 + cw, pw);
  const std::int64_t cy1 = std::min(y0 + ch, ph);
  if (e.parts & ExactCell::kOwn) {
    if (e.row < visible_rows_ && e.column < visible_columns_) {
      settled_[static_cast<std::size_t>(e.row * visible_columns_ + e.column)] = 0;
    }
    blend_part(glyph, gx, gy, x0, cx1, y0, cy1, e.plan.fg);
    Pixel* const row = canvas_.pixels();
    if ((e.plan.deco & kUnderlineRow) && y0 + ch - 2 < ph) {
      fill_pixels(row + (y0 + ch - 2) * pw + x0, static_cast<std::size_t>(cx1 - x0), e.plan.fg);
    }
    if ((e.plan.deco & kStrikeoutRow) && y0 + ch / 2 < ph) {
      fill_pixels(row + (y0 + ch / 2) * pw + x0, static_cast<std::size_t>(cx1 - x0), e.plan.fg);
    }
  }
  if (!(e.parts & ExactCell::kSpill)) return;
  // The rest of the ink, cell by cell of the picture's grid: onto cells
  // painted before this one (or beyond the grid) it goes on top; onto cells
  // painted after, only where their background does not cover it; cells
  // whose composite holds it are done.
  const GlyphShape& s = e.shape;
  for (std::int64_t r = std::max<std::int64_t>(e.row + s.up, 0); r <= e.row + s.down; ++r) {
    if (r * ch >= ph) break;
    for (std::int64_t c = std::max<std::int64_t>(e.column + s.left, 0); c <= e.column + s.right; ++c) {
      if (c * cw >= pw) break;
      if (r == e.row && c == e.column) continue;
      if (r < visible_rows_ && c < visible_columns_) {
        const std::size_t tile = static_cast<std::size_t>(r * visible_columns_ + c);
        const TileMarks& m = marks_[tile];
        const bool later = r > e.row || (r == e.row && c > e.column);
        if (m.absorbed || (later && m.filled)) continue;
        pure_[tile] = 0;
        settled_[tile] = 0;
      }
      blend_part(glyph, gx, gy, c * cw, std::min((c + 1) * cw, pw), r * ch, std::min((r + 1) * ch, ph), e.plan.fg);
    }
  }
}

}  // namespace velmo::renderer
