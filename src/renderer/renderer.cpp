#include "renderer/renderer.hpp"

#include "renderer/canvas.hpp"
#include "renderer/frame_painter.hpp"

#include <algorithm>
#include <utility>

namespace velmo::renderer {

namespace {

using glyph_cache::GlyphCache;

// font_size x line_height_factor x 0.78 in f32, truncated (saturating; NaN gives 0).
std::int32_t baseline_for(float font_size) {
  const float v = font_size * GlyphCache::kLineHeightFactor * 0.78f;
  if (v != v) return 0;
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

std::int64_t cursor_thickness(std::uint32_t n) { return std::max<std::int64_t>(2, n / 8); }

}  // namespace

std::expected<Renderer, std::string> Renderer::create(std::int32_t cols, std::int32_t rows, float font_size) {
  auto cache = GlyphCache::create(font_size);
  if (!cache) return std::unexpected("Failed to load font: " + cache.error());
  Renderer r(std::move(*cache));
  r.resize(static_cast<std::uint32_t>(cols), static_cast<std::uint32_t>(rows));
  return r;
}

Renderer::Renderer(GlyphCache glyph_cache)
    : glyph_cache_(std::move(glyph_cache)),
      baseline_(baseline_for(glyph_cache_.font_size())),
      painter_(std::make_unique<FramePainter>(colors_, glyph_cache_.cell_width(), glyph_cache_.cell_height(),
                                              baseline_)) {}

Renderer::Renderer(Renderer&&) noexcept = default;
Renderer& Renderer::operator=(Renderer&&) noexcept = default;
Renderer::~Renderer() = default;

void Renderer::resize(std::uint32_t cols, std::uint32_t rows) {
  const std::uint32_t width = cols * cell_width();
  const std::uint32_t height = rows * cell_height();
  // The new size takes effect only once its buffer exists.
  std::vector<std::uint8_t> fresh(width * height * 4u);
  pixels_ = std::move(fresh);
  pixel_width_ = width;
  pixel_height_ = height;
  dirty_ = true;
}

void Renderer::render(const grid::ScreenView& view, CursorShape cursor, bool cursor_visible) {
  painter_->paint(view, glyph_cache_, {pixels_.data(), pixels_.size(), pixel_width_, pixel_height_});
  if (cursor_visible) draw_cursor(view, cursor);
  dirty_ = true;
}

void Renderer::draw_cursor(const grid::ScreenView& view, CursorShape cursor) {
  const grid::Point at = view.cursor();
  const std::int64_t r = static_cast<std::int64_t>(at.line) + view.display_offset();
  if (r < 0 || r >= view.screen_lines()) return;
  const std::int64_t cw = cell_width();
  const std::int64_t ch = cell_height();
  const std::int64_t x0 = static_cast<std::int64_t>(at.column) * cw;
  const std::int64_t y0 = r * ch;
  const Canvas canvas{pixels_.data(), pixels_.size(), pixel_width_, pixel_height_};
  const Pixel px = to_pixel(colors_.cursor_color);
  switch (cursor) {
    case kBar: fill_rect(canvas, x0, x0 + cursor_thickness(cell_width()), y0, y0 + ch, px); break;
    case kUnderline: fill_rect(canvas, x0, x0 + cw, y0 + ch - cursor_thickness(cell_height()), y0 + ch, px); break;
    default: fill_rect(canvas, x0, x0 + cw, y0, y0 + ch, px); break;
  }
}

}  // namespace velmo::renderer
