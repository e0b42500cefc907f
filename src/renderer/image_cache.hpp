#pragma once
// A bounded cache of cell-sized pictures (cell_height rows of cell_width
// pixels), bounded in entries and in bytes; the key says what the picture
// shows and the caller paints it.
//
// Entries used by the frame being painted stay put until it ends (the band
// writer copies from them after planning); the recency order is brought up
// to date only when an insertion needs room (second chance), so that frames
// whose pictures are all known do no list work.
//
// Making a picture costs about as much as painting the cell once, so the
// caller makes one only for a key that comes back: `seen_before` remembers
// first sightings in a small table of key hashes, so that screens whose
// colours change every frame neither make pictures nor evict others.

#include "base/lru_cache.hpp"
#include "renderer/color.hpp"
#include "renderer/glyph_shape.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmo::renderer {

// What a picture shows: for one cell's own painting its glyph (0 for none),
// foreground and background; for a composite of several, kComposite and
// the picture's serial. Pictures of the same look hold the same pixels.
struct Look {
  static constexpr std::uint32_t kNone = UINT32_MAX;
  static constexpr std::uint32_t kComposite = UINT32_MAX - 1;
  std::uint32_t glyph = kNone;
  Pixel fg = 0;
  Pixel bg = 0;
  friend constexpr bool operator==(const Look&, const Look&) = default;
};

struct CellImage {
  GlyphShape shape;          // of the cell's own glyph
  Look look;
  std::vector<Pixel> pixels;  // cell_height rows of cell_width pixels
  // Distinct for every entry ever made: a pointer to an entry taken with
  // serial s still shows the same picture while the serial is s.
  std::uint64_t serial = 0;
  std::uint64_t frame = 0;   // the last frame that used it
  std::uint64_t queued = 0;  // the frame stamp when it last went to the front
};

template <typename Key, typename Hash>
class ImageCache {
 public:
  static constexpr std::size_t kSightings = 8192;
  static constexpr std::size_t kWays = 4;

  ImageCache(std::uint32_t cell_width, std::uint32_t cell_height, std::size_t max_entries, std::size_t max_bytes)
      : cell_width_(cell_width), cell_height_(cell_height), cache_(capacity_for(max_entries, max_bytes)) {}

  // The entry for `key`, marked as used by `frame`; null when absent.
  const CellImage* find(const Key& key, std::uint64_t frame) {
    CellImage* hit = cache_.peek(key);
    if (hit != nullptr) hit->frame = frame;
    return hit;
  }

  // Marks an entry found earlier (with its serial unchanged) as used by `frame`.
  void mark_used(const CellImage* image, std::uint64_t frame) { const_cast<CellImage*>(image)->frame = frame; }

  // Whether an absent `key` has been seen lately; the first call for a key
  // says no and remembers it. Each hash has a bucket of a few marks; a new
  // mark takes a free place, or else one picked in turn (not always the
  // oldest, so that with more keys than places in a bucket some marks live
  // long enough to be found again).
  bool seen_before(const Key& key) {
    const std::uint64_t h = Hash{}(key);
    std::uint32_t* bucket = sightings_.data() + (h & (kSightings / kWays - 1)) * kWays;
    const std::uint32_t mark = static_cast<std::uint32_t>(h >> 32) | 1u;
    std::uint32_t* free = nullptr;
    for (std::size_t i = 0; i < kWays; ++i) {
      if (bucket[i] == mark) return true;
      if (bucket[i] == 0 && free == nullptr) free = bucket + i;
    }
    if (free == nullptr) {
      free = bucket + next_way_;
      next_way_ = (next_way_ + 1) % kWays;
    }
    *free = mark;
    return false;
  }

  // A new entry for `key` (absent), used by `frame`, its pixels sized for
  // the caller to paint; null when every entry is in use by `frame`.
  CellImage* make(const Key& key, std::uint64_t frame) {
    if (cache_.size() == cache_.capacity()) {
      // Walk from the least recently queued entry: entries in use by this
      // frame must stay, entries used since they were queued get a second
      // round, the first other one goes. Each entry is passed over at most
      // twice, so the walk is bounded.
      for (std::size_t steps = 0;; ++steps) {
        if (steps > 2 * cache_.capacity()) return nullptr;
        CellImage* oldest = const_cast<CellImage*>(cache_.least_recent());
        if (oldest->frame != frame && oldest->frame == oldest->queued) break;
        if (oldest->frame != frame) oldest->queued = oldest->frame;
        cache_.requeue_least_recent();
      }
    }
    CellImage& image = cache_.recycle(key);
    image.serial = ++serial_;
    image.frame = frame;
    image.queued = frame;
    image.shape = {};
    image.look = {};
    image.pixels.resize(static_cast<std::size_t>(cell_width_) * cell_height_);
    return &image;
  }

  std::size_t capacity() const { return cache_.capacity(); }
  std::size_t size() const { return cache_.size(); }

 private:
  std::size_t capacity_for(std::size_t max_entries, std::size_t max_bytes) const {
    const std::uint64_t bytes = static_cast<std::uint64_t>(cell_width_) * cell_height_ * sizeof(Pixel);
    if (bytes == 0) return max_entries;
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(max_bytes / bytes, 1, max_entries));
  }

  std::uint32_t cell_width_;
  std::uint32_t cell_height_;
  base::LruCache<Key, CellImage, Hash> cache_;
  std::uint64_t serial_ = 0;
  std::array<std::uint32_t, kSightings> sightings_{};
  std::size_t next_way_ = 0;
};

}  // namespace velmo::renderer
