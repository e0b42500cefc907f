#pragma once
// The font, the cell metrics derived from the font size, and a cache of
// rasterised glyphs.

#include "base/lru_cache.hpp"
#include "glyph_cache/font_face.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace velmo::glyph_cache {

struct GlyphKey {
  char32_t ch = 0;
  bool bold = false;
  bool italic = false;
  friend constexpr bool operator==(const GlyphKey&, const GlyphKey&) = default;
};

struct GlyphKeyHash {
  std::size_t operator()(const GlyphKey& k) const {
    std::uint64_t x = (static_cast<std::uint64_t>(k.ch) << 2) | (k.bold ? 2u : 0u) | (k.italic ? 1u : 0u);
    x *= 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(x ^ (x >> 29));
  }
};

// One rasterised character: coverage 0 (no ink) to 255, rows top to bottom.
// xmin: left edge relative to the pen (the cell's left edge), rightward.
// ymin: bottom edge relative to the baseline, upward.
struct Glyph {
  std::vector<std::uint8_t> bitmap;
  std::int32_t xmin = 0;
  std::int32_t ymin = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

class GlyphCache {
 public:
  static constexpr std::size_t kCapacity = 4096;
  static constexpr float kLineHeightFactor = 1.4f;

  // Loads the embedded font; fails with the rasteriser's error text.
  static std::expected<GlyphCache, std::string> create(float font_size);

  // The glyph for `key`, rasterised on the first look-up; the reference
  // stays valid until the next call.
  const Glyph& get(const GlyphKey& key);

  // Whether `key` is held, without touching the recency order.
  bool holds(const GlyphKey& key) const { return cache_.contains(key); }
  std::size_t size() const { return cache_.size(); }
  // How many glyphs have been rasterised so far.
  std::uint64_t rasterised() const { return rasterised_; }

  float font_size() const { return font_size_; }
  std::uint32_t cell_width() const { return cell_width_; }
  std::uint32_t cell_height() const { return cell_height_; }
  float line_height_factor() const { return kLineHeightFactor; }

  GlyphCache(GlyphCache&&) noexcept = default;
  GlyphCache& operator=(GlyphCache&&) noexcept = default;

 private:
  GlyphCache(FontFace regular, float font_size);

  FontFace regular_;
  // Nothing fills the styled faces: every glyph comes from regular_.
  std::optional<FontFace> bold_;
  std::optional<FontFace> italic_;
  std::optional<FontFace> bold_italic_;
  base::LruCache<GlyphKey, Glyph, GlyphKeyHash> cache_{kCapacity};
  float font_size_;
  std::uint32_t cell_width_;
  std::uint32_t cell_height_;
  std::uint64_t rasterised_ = 0;
};

// Cell metrics for a font size, from the font's advance of M.
std::uint32_t cell_width_for(const FontFace& font, float font_size);
std::uint32_t cell_height_for(float font_size);

}  // namespace velmo::glyph_cache
