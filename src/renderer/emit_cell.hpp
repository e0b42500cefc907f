#pragma once
// How the frame painter turns one planned cell into band runs and exact
// cells, shared by the first plan of a row and its second one.

#include "renderer/frame_painter.hpp"

#include <algorithm>

namespace velmo::renderer {

// The runs and exact parts of a planned cell that takes no composite: its
// image; for a cell without one, the picture's own pixels when they show
// its painting already, or its painting in a picture of this frame only;
// or its base fill, with its own painting left to the last pass when
// it lies under ink of an earlier cell (or the picture's edge cuts it, or
// this frame's pictures are all taken).
[[gnu::always_inline]] inline void FramePainter::emit_cell(RunBuilder& out, const PositionMemo& m,
                                                           const TileMarks& mk, std::int64_t r, std::int64_t c,
                                                           bool row_inside, std::uint8_t& wants) {
  const std::int64_t cw = cell_width_;
  const std::int64_t pw = canvas_.width;
  const std::int64_t x0 = c * cw;
  const CellPlan& p = m.plan;
  const bool partial = x0 + cw > pw;
  const bool spills = p.draws && m.shape.kind == GlyphShape::kSpills;
  const bool under_ink = mk.tainted && !p.bg_fill;
  const CellImage* image = m.image;
  if (p.draws && image == nullptr && !partial && !under_ink) {
    const std::int64_t tile = r * visible_columns_ + c;
    image = holds_look(static_cast<std::size_t>(tile), p) ? &kept_ : unkept_image(m, tile);
    if (image != nullptr) wants |= kHoldsUnkept;
  }
  const bool own = p.draws && (partial || image == nullptr || under_ink);
  if (own || image == nullptr) {
    out.fill(x0, std::min(cw, pw - x0), p.bg_fill ? p.bg : clear_);
  } else {
    out.image(x0, image);
  }
  if (p.draws && m.image == nullptr && !partial) wants |= kWantsPicture;
  pure_[static_cast<std::size_t>(r * visible_columns_ + c)] = !partial && row_inside && !under_ink;
  if (own || spills) [[unlikely]] {
    lists_.exact.push_back({static_cast<std::int32_t>(r), static_cast<std::int32_t>(c), p, m.shape,
                            static_cast<std::uint8_t>((own ? ExactCell::kOwn : 0) | (spills ? ExactCell::kSpill : 0))});
  }
}

}  // namespace velmo::renderer
