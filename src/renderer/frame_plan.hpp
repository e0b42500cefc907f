#pragma once
// What the frame painter works out for each frame: a cell's colours and
// what it draws, what each cell of the picture's grid receives from its
// neighbours, the cells painted in the last pass, and what it keeps between
// frames to spare work where the screen has not changed.

#include "grid/cell.hpp"
#include "renderer/cell_image_cache.hpp"
#include "renderer/color.hpp"
#include "renderer/composite_key.hpp"
#include "renderer/glyph_shape.hpp"
#include "renderer/image_cache.hpp"

#include <cstdint>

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

// What a cell of the picture's grid receives in this frame.
struct TileMarks {
  std::uint8_t incoming = 0;      // neighbours, one bit each (CompositeKey order), whose ink lands on it
  std::uint8_t filled : 1 = 0;    // its background fill covers ink of earlier cells
  std::uint8_t tainted : 1 = 0;   // ink of a cell painted before it lands on it
  std::uint8_t distant : 1 = 0;   // ink of any other cell lands on it
  std::uint8_t absorbed : 1 = 0;  // its picture is a composite that holds its neighbours' ink
};
static_assert(sizeof(TileMarks) == 2);

// What a row's plan lacks, which the row may get when it shows the same
// again: pictures for cells that draw, composites for cells under their
// neighbours' ink; and whether it holds pictures that serve one frame only
// (so that no later frame may take it).
inline constexpr std::uint8_t kWantsPicture = 1;
inline constexpr std::uint8_t kWantsComposite = 2;
inline constexpr std::uint8_t kHoldsUnkept = 4;

// A spilling glyph and its colour, as composites name their neighbours' ink.
inline std::uint64_t spill_ink(const CellPlan& p) { return static_cast<std::uint64_t>(p.glyph) << 32 | p.fg; }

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
  GlyphShape shape;
  std::uint8_t parts;
};

// A row's band runs and exact cells in the frame's lists.
struct RowSpan {
  std::uint32_t runs_begin = 0, runs_end = 0;
  std::uint32_t exact_begin = 0, exact_end = 0;
};

// The picture behind a band source, its serial when it was taken, and
// what it showed then.
struct SourceRef {
  const CellImage* image;
  std::uint64_t serial;
  Look look{};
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

// The composite a position showed last time.
struct CompositeMemo {
  CompositeKey key;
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
