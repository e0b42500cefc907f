#pragma once
// Pre-blended cell images: the final pixels of a cell whose glyph ink stays
// inside the cell, keyed by (glyph, decorations, foreground, background),
// every row of the cell stored. Copying one is the whole cost of drawing
// such a cell. An entry also records where the glyph's bitmap lies, so that
// a frame needs one look-up per cell. Bounded in entries and in bytes.

#include "base/lru_cache.hpp"
#include "glyph_cache/glyph_cache.hpp"
#include "renderer/color.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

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

// Where a glyph's bitmap lies relative to its cell.
struct GlyphShape {
  enum Kind : std::uint8_t { kEmpty, kInside, kSpills };
  Kind kind = kEmpty;
  std::int32_t xmin = 0;
  std::int32_t top = 0;  // bitmap top below the cell top: baseline - (ymin + height)
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  static GlyphShape of(const glyph_cache::Glyph& glyph, std::uint32_t cell_width, std::uint32_t cell_height,
                       std::int32_t baseline);
};

inline constexpr std::uint32_t kImageUnderline = 1u << 23;
inline constexpr std::uint32_t kImageStrikeout = 1u << 24;

struct CellImage {
  GlyphShape shape;
  // Unless the shape spills: the whole cell, cell_height rows of cell_width
  // pixels, background, glyph and decoration rows as painted.
  std::vector<Pixel> pixels;
  std::uint64_t frame = 0;   // the last frame that used it
  std::uint64_t queued = 0;  // the frame stamp when it last went to the front
};

class CellImageCache {
 public:
  static constexpr std::size_t kMaxEntries = 4096;
  static constexpr std::size_t kMaxBytes = 8u << 20;

  CellImageCache(std::uint32_t cell_width, std::uint32_t cell_height);

  // The entry for `key`, marked as used by `frame`; null when absent.
  const CellImage* find(const CellImageKey& key, std::uint64_t frame);
  // Marks an entry found earlier (in this epoch) as used by `frame`.
  void mark_used(const CellImage* image, std::uint64_t frame) { const_cast<CellImage*>(image)->frame = frame; }

  // Adds the entry for `key` (absent): `glyph` drawn in key.fg over key.bg
  // with its top left at (xmin, baseline - (ymin + height)), then the
  // underline and strikeout rows that the key names. Entries used by
  // `frame` stay put until the frame ends, so this gives null when all of
  // them are.
  const CellImage* insert(const CellImageKey& key, const glyph_cache::Glyph& glyph, std::int32_t baseline,
                          std::uint64_t frame);

  std::size_t capacity() const { return cache_.capacity(); }
  std::size_t size() const { return cache_.size(); }
  // Grows by one with every eviction: an image pointer taken while the
  // epoch was e is valid while it still is e.
  std::uint64_t epoch() const { return epoch_; }

 private:
  std::uint32_t cell_width_;
  std::uint32_t cell_height_;
  base::LruCache<CellImageKey, CellImage, CellImageKeyHash> cache_;
  std::uint64_t epoch_ = 1;
};

}  // namespace velmo::renderer
