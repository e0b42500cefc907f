#pragma once
// What a cell's picture shows when ink of neighbouring cells falls into it:
// its own image key and, for each of its eight neighbours in painting order
// (the row above left to right, left, right, the row below), the glyph and
// foreground of the one whose ink reaches in, 0 for none. A cell that fills
// its background leaves out the neighbours painted before it, whose ink its
// background covers.

#include "renderer/cell_image_cache.hpp"
#include "renderer/image_cache.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmo::renderer {

struct CompositeKey {
  static constexpr int kNeighbours = 8;
  static constexpr int kEarlier = 4;  // neighbours 0 to 3 are painted before the cell

  CellImageKey own;
  std::array<std::uint64_t, kNeighbours> ink{};  // glyph << 32 | foreground

  // The neighbour at rows dr and columns dc from the cell, each -1 to 1.
  static constexpr int neighbour(int dr, int dc) {
    const int i = (dr + 1) * 3 + (dc + 1);
    return i < 4 ? i : i - 1;
  }
  static constexpr int row_of(int n) { return (n < 4 ? n : n + 1) / 3 - 1; }
  static constexpr int column_of(int n) { return (n < 4 ? n : n + 1) % 3 - 1; }

  friend bool operator==(const CompositeKey&, const CompositeKey&) = default;
};

struct CompositeKeyHash {
  std::size_t operator()(const CompositeKey& k) const {
    std::uint64_t x = CellImageKeyHash{}(k.own);
    for (const std::uint64_t v : k.ink) x = (x ^ v) * 0x9E3779B97F4A7C15ull + (x >> 29);
    return static_cast<std::size_t>(x ^ (x >> 31));
  }
};

using CompositeCache = ImageCache<CompositeKey, CompositeKeyHash>;

// The bound of a renderer's composite pictures, entries and bytes.
inline constexpr std::size_t kCompositeEntries = 1024;
inline constexpr std::size_t kCompositeBytes = 2u << 20;

}  // namespace velmo::renderer
