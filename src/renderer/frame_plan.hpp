#pragma once
// What the frame painter works out for each frame: a cell's colours and
// what it draws, the cells painted in the last pass, and what it keeps
// between frames to spare work where the screen has not changed.

#include "grid/cell.hpp"
#include "renderer/band_writer.hpp"
#include "renderer/cell_image_cache.hpp"
#include "renderer/color.hpp"
#include "renderer/scratch_list.hpp"

#include <cstdint>
#include <vector>

namespace velmo::renderer {

inline constexpr std::uint8_t kUnderlineRow = 1;
inline constexpr std::uint8_t kStrikeoutRow = 2;

// A cell's colours and what it draws, resolved once per frame.
struct CellPlan {
  Pixel fg = 0;
  Pixel bg = 0;
  std::uint32_t glyph = 0;  // character | bold << 21 | italic << 22
  bool bg_fill = false;     // background differs from default_background
  bool draws = false;       // not a control character or space
  std::uint8_t deco = 0;    // kUnderlineRow | kStrikeoutRow
};

// A cell painted by the last pass, in painting order, over what the band
// writer left: its own glyph and decorations inside its own rectangle (on
// its background, or on the clear with foreign ink already blended), its
// ink beyond that rectangle, or both.
struct ExactCell {
  static constexpr std::uint8_t kOwn = 1;
  static constexpr std::uint8_t kSpill = 2;
  std::int32_t row;
  std::int32_t column;
  CellPlan plan;
  std::uint8_t parts;
};

// Where each row's runs and exact cells end in the frame's lists.
struct RowEnds {
  std::uint32_t runs;
  std::uint32_t exact;
};

// What a screen position showed last time: valid again for the same cell
// record and selection state while its image, if any, keeps its serial.
struct PositionMemo {
  grid::Cell cell;
  std::uint32_t tag = 0;  // 1 + selected; 0 for none
  CellPlan plan;
  GlyphShape shape;
  const CellImage* image = nullptr;
  std::uint64_t serial = 0;
};

// An image already looked up in this frame, by a cheap hash of its key.
struct MemoEntry {
  CellImageKey key;
  const CellImage* image;
  std::uint64_t frame;
};

}  // namespace velmo::renderer
