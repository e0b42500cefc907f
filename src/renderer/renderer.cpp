#include "renderer/renderer.hpp"

#include "renderer/frame_painter.hpp"

#include <utility>

namespace velmo::renderer {

namespace {

using glyph_cache::GlyphCache;

// font_size x line_height_factor x 0.78 in f32, truncated (saturating; NaN gives 0).
std::int32_t baseline_for(float font_size) {
  const float v = font_size * GlyphCache::kLineHeightFactor * 0.78f;
  if (v != v) return 0;
  // The range is tested before the cast, because converting an out-of-range float to an integer is
  // undefined.
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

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
  // The new size is taken only once its buffer exists: a failed allocation
  // leaves the renderer as it was.
  std::vector<std::uint8_t> pixels(width * height * 4u);
  pixel_width_ = width;
  pixel_height_ = height;
  pixels_ = std::move(pixels);
  painter_->forget_picture();
  dirty_ = true;
}

void Renderer::render(const grid::ScreenView& view, CursorShape cursor, bool cursor_visible) {
  painter_->paint(view, glyph_cache_, {pixels_.data(), pixels_.size(), pixel_width_, pixel_height_}, cursor,
                  cursor_visible);
  dirty_ = true;
}

}  // namespace velmo::renderer
