/*
 * Draws a screen view into an RGBA byte buffer in the plainest way, to serve as the expected
 * picture. For each cell render() resolves the colours, fills the background, blends the glyph and
 * adds the lines, and the cursor goes on last. The order matters, because a glyph may reach into
 * neighbouring cells and later fills cover earlier pixels. All drawing is clipped to the surface
 * and to the buffer's length.
 */
#pragma once
// The straightforward renderer, written from the rules with no shortcuts:
// clear, then every cell in order, every pixel blended in single precision,
// then the cursor. The real renderer must match it byte for byte.

#include "glyph_cache/glyph_cache.hpp"
#include "grid/screen_view.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace velmo::test {

struct RefColor {
  float r, g, b, a;
  bool operator==(const RefColor&) const = default;
};

// The clamp comes before the cast because converting an out-of-range float to uint8_t is
// undefined. The cast truncates, so 0.5 gives 127.
inline std::uint8_t ref_byte(float c) {
  float v = c * 255.0f;
  v = std::clamp(v, 0.0f, 255.0f);
  return static_cast<std::uint8_t>(v);
}

class ReferenceRenderer {
 public:
  // The byte length is separate from the pixel size; pixels that don't fit in the buffer are
  // skipped.
  ReferenceRenderer(glyph_cache::GlyphCache& glyphs, std::uint32_t pixel_width, std::uint32_t pixel_height,
                    std::size_t byte_length)
      : glyphs_(glyphs), pw_(pixel_width), ph_(pixel_height), pixels_(byte_length) {}

  // Returns the object's own buffer, which the next call overwrites, so copy it to compare two
  // frames.
  const std::vector<std::uint8_t>& render(const grid::ScreenView& view, std::uint8_t style, bool visible) {
    const std::int64_t cw = glyphs_.cell_width();
    const std::int64_t ch = glyphs_.cell_height();
    const float fb = glyphs_.font_size() * glyphs_.line_height_factor() * 0.78f;
    // Only NaN differs from itself; it becomes 0 because casting it to an integer is undefined.
    const std::int64_t baseline = fb != fb ? 0 : static_cast<std::int64_t>(fb);
    fill(0, pw_, 0, ph_, kBackground);
    const auto selection = view.selection();
    const int d = view.display_offset();
    for (int r = 0; r < view.screen_lines(); ++r) {
      // Scrolled back by d = 3, the top row shows grid line -3.
      const int g = r - d;
      const auto cells = view.line(g);
      for (int c = 0; c < view.columns(); ++c) {
        const grid::Cell cell = c < static_cast<int>(cells.size()) ? cells[c] : grid::Cell::blank();
        RefColor fg = color(cell.fg);
        RefColor bg = color(cell.bg);
        if (cell.has(grid::kInverse)) std::swap(fg, bg);
        // Comes after the inverse swap, so selected inverse text keeps its swapped foreground and
        // only the background is replaced.
        if (selection && selection->contains(g, c)) bg = kSelection;
        const std::int64_t x0 = c * cw, y0 = r * ch;
        // Skipping the default background is more than a shortcut: a fill would erase whatever an
        // earlier glyph left in this cell. The comparison is on floats, so rgb 25, 25, 30 still
        // fills, as 25 / 255 is about 0.098 and not 0.1.
        if (!(bg == kBackground)) fill(x0, x0 + cw, y0, y0 + ch, bg);
        const char32_t chr = cell.ch();
        // This also skips underline and strikeout, so blanks and control characters get neither.
        if (chr <= 0x20 || (chr >= 0x7F && chr <= 0x9F)) continue;
        const glyph_cache::Glyph& gl =
            glyphs_.get({chr, cell.has(grid::kBold), cell.has(grid::kItalic)});
        if (gl.width > 0 && gl.height > 0) {
          const std::int64_t gx = x0 + gl.xmin;
          // ymin is the bitmap's bottom edge relative to the baseline, upwards positive. With
          // baseline 15, ymin -3 and height 10 the top row is 15 - 7 = 8.
          const std::int64_t gy = y0 + baseline - (gl.ymin + static_cast<std::int64_t>(gl.height));
          // The foreground is cut to whole bytes before blending; using 229.5 instead of 229 could
          // change the result by one.
          const float F[3] = {static_cast<float>(ref_byte(fg.r)), static_cast<float>(ref_byte(fg.g)),
                              static_cast<float>(ref_byte(fg.b))};
          for (std::int64_t j = 0; j < gl.height; ++j) {
            for (std::int64_t i = 0; i < gl.width; ++i) {
              const std::int64_t x = gx + i, y = gy + j;
              // Clips to the surface, not the cell, so overhanging glyphs stay whole.
              if (x < 0 || x >= pw_ || y < 0 || y >= ph_) continue;
              const std::uint8_t a = gl.bitmap[static_cast<std::size_t>(j * gl.width + i)];
              if (a == 0) continue;
              const std::uint64_t at = static_cast<std::uint64_t>(y * pw_ + x) * 4;
              if (at + 4 > pixels_.size()) continue;
              const float A = static_cast<float>(a) / 255.0f;
              for (int k = 0; k < 3; ++k) {
                // Coverage 128 of foreground 229 over 25 gives about 12.45 + 114.95 = 127.4,
                // stored as 127.
                const float v = static_cast<float>(pixels_[at + k]) * (1.0f - A) + A * F[k];
                pixels_[at + k] = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
              }
              pixels_[at + 3] = 255;
            }
          }
        }
        // Drawn over the glyph in the foreground colour. In a cell 20 high the underline is row 18
        // and the strikeout row 10.
        if (cell.has(grid::kUnderline)) fill(x0, x0 + cw, y0 + ch - 2, y0 + ch - 1, fg);
        if (cell.has(grid::kStrikeout)) fill(x0, x0 + cw, y0 + ch / 2, y0 + ch / 2 + 1, fg);
      }
    }
    if (visible) {
      // The reverse of r - d above: scrolling back moves the cursor down until it leaves the
      // screen.
      const std::int64_t r = static_cast<std::int64_t>(view.cursor().line) + d;
      if (r >= 0 && r < view.screen_lines()) {
        const std::int64_t x0 = static_cast<std::int64_t>(view.cursor().column) * cw, y0 = r * ch;
        // An eighth of the cell but at least 2 pixels: width 10 gives 2, height 24 gives 3.
        const std::int64_t tw = std::max<std::int64_t>(2, cw / 8), th = std::max<std::int64_t>(2, ch / 8);
        if (style == 2) fill(x0, x0 + tw, y0, y0 + ch, kCursor);
        else if (style == 1) fill(x0, x0 + cw, y0 + ch - th, y0 + ch, kCursor);
        else fill(x0, x0 + cw, y0, y0 + ch, kCursor);
      }
    }
    return pixels_;
  }

  static constexpr RefColor kForeground{0.9f, 0.9f, 0.9f, 1.0f};
  static constexpr RefColor kBackground{0.1f, 0.1f, 0.12f, 1.0f};
  static constexpr RefColor kCursor{0.0f, 1.0f, 0.5f, 1.0f};
  // The alpha of 0.5 has no effect on the picture, since fill() writes opaque pixels.
  static constexpr RefColor kSelection{0.4f, 0.6f, 0.9f, 0.5f};
  static constexpr RefColor kPalette[16] = {
      {0, 0, 0, 1},          {0.8f, 0, 0, 1},    {0, 0.8f, 0, 1},       {0.8f, 0.8f, 0, 1},
      {0, 0, 0.8f, 1},       {0.8f, 0, 0.8f, 1}, {0, 0.8f, 0.8f, 1},    {0.75f, 0.75f, 0.75f, 1},
      {0.5f, 0.5f, 0.5f, 1}, {1, 0, 0, 1},       {0, 1, 0, 1},          {1, 1, 0, 1},
      {0.3f, 0.3f, 1, 1},    {1, 0, 1, 1},       {0, 1, 1, 1},          {1, 1, 1, 1}};

  static RefColor color(grid::Color c) {
    switch (c.kind) {
      case grid::Color::Kind::rgb: return {c.v0 / 255.0f, c.v1 / 255.0f, c.v2 / 255.0f, 1.0f};
      case grid::Color::Kind::indexed: {
        const int i = c.v0;
        if (i < 16) return kPalette[i];
        if (i < 232) {
          const int n = i - 16;
          // Level 0 is black and the others are 55 + 40 * v, so 1 gives 95 and 5 gives 255.
          const auto level = [](int v) { return v == 0 ? 0.0f : (55 + 40 * v) / 255.0f; };
          return {level(n / 36), level((n / 6) % 6), level(n % 6), 1.0f};
        }
        const float grey = (8 + 10 * (i - 232)) / 255.0f;
        return {grey, grey, grey, 1.0f};
      }
      case grid::Color::Kind::named: break;
    }
    // Named colours below 16 share the palette; names without a case here, dim ones included, fall
    // through to the foreground.
    if (c.v0 < 16) return kPalette[c.v0];
    if (c.name() == grid::NamedColor::background) return kBackground;
    if (c.name() == grid::NamedColor::cursor) return kCursor;
    return kForeground;
  }

 private:
  // Callers may pass edges outside the surface, such as an underline above row 0 in a very low
  // cell; the bounds are cut here.
  void fill(std::int64_t x0, std::int64_t x1, std::int64_t y0, std::int64_t y1, RefColor c) {
    for (std::int64_t y = std::max<std::int64_t>(y0, 0); y < std::min<std::int64_t>(y1, ph_); ++y) {
      for (std::int64_t x = std::max<std::int64_t>(x0, 0); x < std::min<std::int64_t>(x1, pw_); ++x) {
        const std::uint64_t at = static_cast<std::uint64_t>(y * pw_ + x) * 4;
        if (at + 4 > pixels_.size()) continue;
        pixels_[at] = ref_byte(c.r);
        pixels_[at + 1] = ref_byte(c.g);
        pixels_[at + 2] = ref_byte(c.b);
        pixels_[at + 3] = 255;
      }
    }
  }

  glyph_cache::GlyphCache& glyphs_;
  // Signed and 64 bits wide, so comparisons with negative glyph positions work and y * pw_ has
  // room.
  std::int64_t pw_;
  std::int64_t ph_;
  std::vector<std::uint8_t> pixels_;
};

}  // namespace velmo::test
