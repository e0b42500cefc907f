#pragma once
// Pre-blended cell images: the pixels of a cell's own painting inside its
// own rectangle (background, the part of the glyph that falls inside,
// underline and strikeout rows), keyed by (glyph, decorations, foreground,
// background). Copying one is the whole cost of drawing a cell whose glyph
// stays inside it; a glyph that reaches beyond its cell adds the rest of
// its ink afterwards. An entry also records where the glyph's bitmap lies,
// so that a frame needs one look-up per cell.

#include "glyph_cache/glyph_cache.hpp"
#include "renderer/color.hpp"
#include "renderer/image_cache.hpp"

#include <cstddef>
#include <cstdint>

namespace velmo::renderer {

struct CellImageKey {
  // character | bold << 21 | italic << 22 | underline << 23 | strikeout << 24
  std::uint32_t glyph;
  Pixel fg;
  Pixel bg;
  friend constexpr bool operator==(const CellImageKey&, const CellImageKey&) = default;
};

struct CellImageKeyHash {
  std::size_t operator()(const CellImageKey& k) const {
    std::uint64_t x = (static_cast<std::uint64_t>(k.glyph) << 32 | k.fg) * 0x9E3779B97F4A7C15ull;
    x ^= (static_cast<std::uint64_t>(k.bg) + (x >> 31)) * 0xC2B2AE3D27D4EB4Full;
    return static_cast<std::size_t>(x ^ (x >> 29));
  }
};

inline constexpr std::uint32_t kImageUnderline = 1u << 23;
inline constexpr std::uint32_t kImageStrikeout = 1u << 24;

using CellImageCache = ImageCache<CellImageKey, CellImageKeyHash>;

// The bound of a renderer's cell images, entries and bytes.
inline constexpr std::size_t kCellImageEntries = 4096;
inline constexpr std::size_t kCellImageBytes = 6u << 20;

// Paints the image of `key`: `glyph` drawn in key.fg over key.bg with its
// top left at (xmin, baseline - (ymin + height)), clipped to the cell, then
// the underline and strikeout rows that the key names.
void paint_cell_image(CellImage& image, const CellImageKey& key, const glyph_cache::Glyph& glyph,
                      std::int32_t baseline, std::uint32_t cell_width, std::uint32_t cell_height, bool avx2);

// Takes the image from a cell painted already, `stride` pixels a row.
void copy_cell_image(CellImage& image, const Pixel* cell, std::size_t stride, std::uint32_t cell_width,
                     std::uint32_t cell_height);

}  // namespace velmo::renderer
