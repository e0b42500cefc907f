#pragma once
// Pre-blended cell images: the pixels of a cell's own painting inside its
// own rectangle (background, the part of the glyph that falls inside,
// underline and strikeout rows), keyed by (glyph, decorations, foreground,
// background). Copying one is the whole cost of drawing a cell whose glyph
// stays inside it; a glyph that reaches beyond its cell adds the rest of
// its ink afterwards. An entry also records where the glyph's bitmap lies,
// so that a frame needs one look-up per cell. Bounded in entries and bytes.
//
// Making an image costs about as much as painting the cell once, so a key
// gets one only when it comes back (the caller also asks for one when a
// cell stays put): the first sighting is remembered in a small table of key
// hashes and the cell is painted directly; screens whose colours change
// every frame thus neither make images nor evict others.

#include "glyph_cache/glyph_cache.hpp"
#include "glyph_cache/lru_cache.hpp"
#include "renderer/color.hpp"

#include <array>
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
  // cell_height rows of cell_width pixels.
  std::vector<Pixel> pixels;
  // Distinct for every entry ever made: a pointer to an entry taken with
  // serial s still shows the same image while the serial is s.
  std::uint64_t serial = 0;
  std::uint64_t frame = 0;   // the last frame that used it
  std::uint64_t queued = 0;  // the frame stamp when it last went to the front
};

class CellImageCache {
 public:
  static constexpr std::size_t kMaxEntries = 4096;
  static constexpr std::size_t kMaxBytes = 8u << 20;
  static constexpr std::size_t kSightings = 8192;
  static constexpr std::size_t kWays = 4;

  CellImageCache(std::uint32_t cell_width, std::uint32_t cell_height, bool avx2);

  // The entry for `key`, marked as used by `frame`; null when absent.
  const CellImage* find(const CellImageKey& key, std::uint64_t frame);
  // Marks an entry found earlier (with its serial unchanged) as used by `frame`.
  void mark_used(const CellImage* image, std::uint64_t frame) { const_cast<CellImage*>(image)->frame = frame; }

  // Whether an absent `key` has been seen lately; the first call for a key
  // says no and remembers it.
  bool seen_before(const CellImageKey& key);

  // Adds the entry for `key` (absent): `glyph` drawn in key.fg over key.bg
  // with its top left at (xmin, baseline - (ymin + height)), clipped to the
  // cell, then the underline and strikeout rows that the key names. Entries
  // used by `frame` stay put until the frame ends, so this gives null when
  // all of them are.
  const CellImage* insert(const CellImageKey& key, const glyph_cache::Glyph& glyph, std::int32_t baseline,
                          std::uint64_t frame);

  // Adds the entry for `key` (absent) from the pixels of a cell painted
  // already, `stride` pixels a row; null as for insert.
  const CellImage* insert_copy(const CellImageKey& key, const GlyphShape& shape, const Pixel* cell, std::size_t stride,
                               std::uint64_t frame);

  std::size_t capacity() const { return cache_.capacity(); }
  std::size_t size() const { return cache_.size(); }

 private:
  // A slot for `key` with its pixel storage sized, after making room.
  CellImage* recycle(const CellImageKey& key, std::uint64_t frame);

  std::uint32_t cell_width_;
  std::uint32_t cell_height_;
  bool avx2_;
  glyph_cache::LruCache<CellImageKey, CellImage, CellImageKeyHash> cache_;
  std::uint64_t serial_ = 0;
  std::array<std::uint32_t, kSightings> sightings_{};
  std::size_t next_way_ = 0;
};

}  // namespace velmo::renderer
