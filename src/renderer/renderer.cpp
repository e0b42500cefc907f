#include "renderer/renderer.hpp"

#include <cmath>

// Placeholder until the rasteriser lands: metrics only, a blank picture.
namespace velmo::renderer {

namespace {
std::uint32_t g_cw = 1, g_ch = 0;
}

std::expected<Renderer, std::string> Renderer::create(std::int32_t cols, std::int32_t rows, float font_size) {
  Renderer r;
  g_cw = static_cast<std::uint32_t>(std::max(1.0f, std::ceil(font_size / 1000.0f * 600.0f)));
  g_ch = static_cast<std::uint32_t>(std::max(0.0f, std::ceil(1.4f * font_size)));
  r.resize(static_cast<std::uint32_t>(cols), static_cast<std::uint32_t>(rows));
  return r;
}
void Renderer::render(const grid::ScreenView&, std::uint8_t, bool) {
  for (std::size_t i = 0; i < pixels_.size(); i += 4) {
    pixels_[i] = 25; pixels_[i + 1] = 25; pixels_[i + 2] = 30; pixels_[i + 3] = 255;
  }
  dirty_ = true;
}
void Renderer::resize(std::uint32_t cols, std::uint32_t rows) {
  pixel_width_ = cols * g_cw;
  pixel_height_ = rows * g_ch;
  pixels_.assign(static_cast<std::size_t>(pixel_width_ * pixel_height_ * 4u), 0);
  dirty_ = true;
}
std::uint32_t Renderer::cell_width() const { return g_cw; }
std::uint32_t Renderer::cell_height() const { return g_ch; }
Renderer::Renderer(Renderer&&) noexcept = default;
Renderer& Renderer::operator=(Renderer&&) noexcept = default;
Renderer::~Renderer() = default;

}  // namespace velmo::renderer
