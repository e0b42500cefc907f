/*
 * Packs a character and its style bits into one word, turns that word into glyph and image keys,
 * and tests by cell bytes whether a position's remembered outcome still holds.
 */
#pragma once
// Small helpers the frame painter's files share: glyph keys packed in a
// word, image keys of planned cells, and comparisons of cell records.

#include "glyph_cache/glyph_cache.hpp"
#include "grid/cell.hpp"
#include "renderer/cell_image_cache.hpp"
#include "renderer/frame_plan.hpp"

#include <cstdint>

namespace velmo::renderer {

inline constexpr std::uint32_t kGlyphBold = 1u << 21;
inline constexpr std::uint32_t kGlyphItalic = 1u << 22;

inline glyph_cache::GlyphKey key_of(std::uint32_t glyph) {
  return {static_cast<char32_t>(glyph & grid::Cell::kCharMask), (glyph & kGlyphBold) != 0,
          (glyph & kGlyphItalic) != 0};
}

inline bool is_control_or_space(char32_t c) { return c <= 0x20 || (c >= 0x7F && c <= 0x9F); }

// Compares raw bytes, so cells that differ anywhere are unequal even if they would look the same.
inline bool same_cell(const grid::Cell& a, const grid::Cell& b) {
  return __builtin_memcmp(&a, &b, sizeof(grid::Cell)) == 0;
}

inline bool is_blank(const grid::Cell& cell) {
  static constexpr grid::Cell kBlank = grid::Cell::blank();
  return same_cell(cell, kBlank);
}

inline CellImageKey image_key(const CellPlan& p) {
  // Bold and italic already sit in p.glyph; the decorations join them as bits 23 and 24, giving an
  // underlined cell its own image.
  return {p.glyph | (p.deco & kUnderlineRow ? kImageUnderline : 0u) | (p.deco & kStrikeoutRow ? kImageStrikeout : 0u),
          p.fg, p.bg};
}

// The tag tells selected (2) from unselected (1). A memo without an image can be valid; one with
// an image holds only while the entry's serial is the one noted.
inline bool memo_valid(const PositionMemo& m, const grid::Cell& cell, std::uint32_t tag) {
  return m.tag == tag && same_cell(m.cell, cell) && (m.image == nullptr || m.image->serial == m.serial);
}

}  // namespace velmo::renderer
