#pragma once
// Paints an emulator's view into an RGBA pixel buffer.
//
// Pixel buffer: tightly packed RGBA8, pixel_width * pixel_height * 4 bytes,
// row 0 at the top, no padding between rows; after every render each alpha
// byte is 255. The bytes of pixel (x, y) start at (y * pixel_width + x) * 4.

#include "glyph_cache/glyph_cache.hpp"
#include "grid/screen_view.hpp"
#include "renderer/color.hpp"
#include "renderer/cursor_shape.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace velmo::renderer {

class FramePainter;

class Renderer {
 public:
  // Fails with "Failed to load font: {}".
  static std::expected<Renderer, std::string> create(std::int32_t cols, std::int32_t rows, float font_size);

  // Repaints the whole picture from `view`; sets dirty.
  void render(const grid::ScreenView& view, CursorShape cursor, bool cursor_visible);

  // Applies the pixel-size rule for a new size in cells and replaces the
  // pixel buffer by a zero-filled one; sets dirty.
  void resize(std::uint32_t cols, std::uint32_t rows);

  std::uint32_t cell_width() const { return glyph_cache_.cell_width(); }
  std::uint32_t cell_height() const { return glyph_cache_.cell_height(); }
  std::uint32_t pixel_width() const { return pixel_width_; }
  std::uint32_t pixel_height() const { return pixel_height_; }
  std::span<const std::uint8_t> pixels() const { return pixels_; }

  bool dirty() const { return dirty_; }
  // Returns the dirty flag and clears it.
  bool take_dirty() {
    const bool was = dirty_;
    dirty_ = false;
    return was;
  }

  const ColorSet& colors() const { return colors_; }
  // Distance from a cell's top to the text baseline, from the font size.
  std::int32_t baseline() const { return baseline_; }
  const glyph_cache::GlyphCache& glyph_cache() const { return glyph_cache_; }

  Renderer(Renderer&&) noexcept;
  Renderer& operator=(Renderer&&) noexcept;
  ~Renderer();

 private:
  explicit Renderer(glyph_cache::GlyphCache glyph_cache);

  glyph_cache::GlyphCache glyph_cache_;
  std::vector<std::uint8_t> pixels_;
  ColorSet colors_;
  std::uint32_t pixel_width_ = 0;
  std::uint32_t pixel_height_ = 0;
  bool dirty_ = true;
  std::int32_t baseline_ = 0;
  // Caches and frame scratch of the rasterisation.
  std::unique_ptr<FramePainter> painter_;
};

}  // namespace velmo::renderer
