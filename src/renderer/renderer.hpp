#pragma once
// Paints an emulator's view into an RGBA pixel buffer.
//
// Pixel buffer: tightly packed RGBA8, pixel_width * pixel_height * 4 bytes,
// row 0 at the top, no padding between rows; after every render each alpha
// byte is 255. The bytes of pixel (x, y) start at (y * pixel_width + x) * 4.

#include "glyph_cache/glyph_cache.hpp"
#include "grid/screen_view.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace velmo::renderer {

// A colour as four single-precision components, nominally 0 to 1.
struct Rgba {
  float r, g, b, a;
};

enum CursorShape : std::uint8_t { kBlock = 0, kUnderline = 1, kBar = 2 };

class Renderer {
 public:
  // Fails with "Failed to load font: {}".
  static std::expected<Renderer, std::string> create(std::int32_t cols, std::int32_t rows, float font_size);

  // Repaints the whole picture from `view`; sets dirty.
  void render(const grid::ScreenView& view, std::uint8_t cursor_style, bool cursor_visible);

  // Applies the pixel-size rule for a new size in cells and replaces the
  // pixel buffer by a zero-filled one; sets dirty.
  void resize(std::uint32_t cols, std::uint32_t rows);

  std::uint32_t cell_width() const;
  std::uint32_t cell_height() const;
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

  Renderer(Renderer&&) noexcept;
  Renderer& operator=(Renderer&&) noexcept;
  ~Renderer();

 private:
  Renderer() = default;
  // Members are the renderer module's to arrange; these are what the
  // session and the natives read.
  std::uint32_t pixel_width_ = 0;
  std::uint32_t pixel_height_ = 0;
  std::vector<std::uint8_t> pixels_;
  bool dirty_ = true;
};

}  // namespace velmo::renderer
