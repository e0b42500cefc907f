// The frame painter's first step: each cell's colours, its own painting as
// a fill or an image, and the ink it spills onto other cells.
#include "renderer/cell_keys.hpp"
#include "renderer/emit_cell.hpp"
#include "renderer/frame_painter.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace velmo::renderer {

using glyph_cache::Glyph;

FramePainter::Resolved FramePainter::resolve_fast(grid::Color color) const {
  switch (color.kind) {
    case grid::Color::Kind::named: return named_[color.v0];
    case grid::Color::Kind::indexed: return indexed_[color.v0];
    case grid::Color::Kind::rgb: break;
  }
  // Each component as the colour rule takes it: v / 255, back to a byte.
  const Rgba& d = colors_.default_background;
  return {pack(rgb_bytes_[color.v0], rgb_bytes_[color.v1], rgb_bytes_[color.v2]),
          rgb_levels_[color.v0] == d.r && rgb_levels_[color.v1] == d.g && rgb_levels_[color.v2] == d.b && d.a == 1.0f};
}

CellPlan FramePainter::plan_cell(const grid::Cell& cell, bool selected) const {
  Resolved fg = resolve_fast(cell.fg);
  Resolved bg = resolve_fast(cell.bg);
  const std::uint32_t flags = cell.flags();
  if (flags & grid::kInverse) std::swap(fg, bg);
  if (selected) bg = selection_;
  CellPlan p;
  p.fg = fg.px;
  p.bg = bg.px;
  p.bg_fill = !bg.is_default_background;
  const char32_t ch = cell.ch();
  p.draws = !is_control_or_space(ch);
  if (p.draws) {
    p.glyph = static_cast<std::uint32_t>(ch) | ((flags & grid::kBold) ? kGlyphBold : 0u) |
              ((flags & grid::kItalic) ? kGlyphItalic : 0u);
    p.deco = static_cast<std::uint8_t>(((flags & grid::kUnderline) ? kUnderlineRow : 0) |
                                       ((flags & grid::kStrikeout) ? kStrikeoutRow : 0));
  }
  return p;
}

const CellImage* FramePainter::find_image(const CellImageKey& key) {
  const std::uint32_t h = (key.glyph * 0x9E3779B1u) ^ (key.fg * 0x85EBCA77u) ^ (key.bg * 0xC2B2AE3Du);
  MemoEntry& m = memo_[(h ^ (h >> 15)) & (kMemoSize - 1)];
  if (m.frame == frame_ && m.key == key) return m.image;
  const CellImage* image = images_.find(key, frame_);
  if (image != nullptr) m = {key, image, frame_};
  return image;
}

const CellImage* FramePainter::make_image(const CellImageKey& key, const Glyph& glyph) {
  CellImage* image = images_.make(key, frame_);
  if (image != nullptr) paint_cell_image(*image, key, glyph, baseline_, cell_width_, cell_height_, avx2_);
  return image;
}

// Works out what the position shows for `cell`: its plan, its glyph's
// shape and, unless the cell is cut by the picture's edge, its image when
// one exists or the key has been seen before.
void FramePainter::plan_position(PositionMemo& m, const grid::Cell& cell, bool selected, bool partial) {
  m.cell = cell;
  m.tag = selected ? 2 : 1;
  m.plan = plan_cell(cell, selected);
  m.shape = {};
  m.image = nullptr;
  m.serial = 0;
  const CellPlan& p = m.plan;
  if (!p.draws) return;
  const CellImageKey key = image_key(p);
  const CellImage* image = find_image(key);
  if (image == nullptr) {
    const Glyph& glyph = glyphs_->get(key_of(p.glyph));
    if (!partial && images_.seen_before(key)) image = make_image(key, glyph);
    if (image == nullptr) {
      m.shape = GlyphShape::of(glyph, cell_width_, cell_height_, baseline_);
      return;
    }
  }
  m.shape = image->shape;
  m.image = image;
  m.serial = image->serial;
}

[[gnu::always_inline]] inline std::size_t FramePainter::outcome_slot(const grid::Cell& cell, bool selected) {
  std::uint32_t w[3];
  std::memcpy(w, &cell, sizeof w);
  const std::uint64_t h = ((static_cast<std::uint64_t>(w[0]) << 32 | w[1]) * 0x9E3779B97F4A7C15ull) ^
                          ((static_cast<std::uint64_t>(w[2]) << 1 | (selected ? 1u : 0u)) * 0xC2B2AE3D27D4EB4Full);
  return static_cast<std::size_t>((h ^ (h >> 29)) >> 20) & (kOutcomes - 1);
}

// Gives a position that drew its cell without an image one, when the cache
// has room in this frame: from the picture when the last frame left the
// cell's own painting there alone.
void FramePainter::settle_position(PositionMemo& m, const Pixel* painted) {
  const CellImageKey key = image_key(m.plan);
  const CellImage* image = find_image(key);
  if (image == nullptr && painted != nullptr) {
    CellImage* made = images_.make(key, frame_);
    if (made != nullptr) {
      copy_cell_image(*made, painted, canvas_.width, cell_width_, cell_height_);
      made->shape = m.shape;
      made->look = {key.glyph, key.fg, key.bg};
    }
    image = made;
  } else if (image == nullptr) {
    image = make_image(key, glyphs_->get(key_of(m.plan.glyph)));
  }
  if (image == nullptr) return;
  m.image = image;
  m.serial = image->serial;
}

// Starts fetching what planning the row reads from all over memory: the
// images of cells that stay, the outcomes of cells that changed. Their
// loads then overlap instead of waiting one after the other.
void FramePainter::fetch_row(const PositionMemo* memo, std::span<const grid::Cell> cells) const {
  for (std::size_t c = 0; c < cells.size(); ++c) {
    if (is_blank(cells[c])) continue;
    if (same_cell(memo[c].cell, cells[c])) {
      if (memo[c].image != nullptr) __builtin_prefetch(memo[c].image);
    } else {
      __builtin_prefetch(&outcomes_[outcome_slot(cells[c], false)]);
    }
  }
}

// Plans the visible cells of one row and notes where their glyphs spill; its
// runs and exact cells hold unless neighbours' ink into it can take a
// composite, which only later rows may tell.
void FramePainter::plan_row(std::int64_t r, std::span<const grid::Cell> cells, std::int32_t line,
                            const std::optional<grid::SelectionRange>& selection) {
  const std::int64_t cw = cell_width_;
  const std::int64_t ch = cell_height_;
  const std::int64_t pw = canvas_.width;
  const std::int64_t vc = visible_columns_;
  const std::int64_t y0 = r * ch;
  const bool row_inside = y0 + ch <= static_cast<std::int64_t>(canvas_.height);
  const bool line_selected = selection && selection->start.line <= line && line <= selection->end.line;
  PositionMemo* const memo = positions_.data() + r * vc;
  TileMarks* const marks = marks_.data() + r * vc;
  const std::int64_t stored = std::min<std::int64_t>(static_cast<std::int64_t>(cells.size()), vc);
  RowSpan& span = spans_[static_cast<std::size_t>(r)];
  span.runs_begin = static_cast<std::uint32_t>(lists_.runs.size());
  span.exact_begin = static_cast<std::uint32_t>(lists_.exact.size());
  std::uint8_t wants = 0;
  RunBuilder out(lists_, solids_, cell_width_, frame_);
  fetch_row(memo, cells.first(static_cast<std::size_t>(stored)));
  for (std::int64_t c = 0; c < vc; ++c) {
    const std::int64_t x0 = c * cw;
    if (!line_selected) {
      // Blank cells in default colours paint nothing but the clear, wherever
      // they are (a line's missing tail too).
      std::int64_t e = c;
      while (e < stored && is_blank(cells[static_cast<std::size_t>(e)])) ++e;
      if (e == stored) e = vc;
      if (e > c) {
        std::memset(blank_.data() + r * vc + c, 1, static_cast<std::size_t>(e - c));
        std::memset(pure_.data() + r * vc + c, 0, static_cast<std::size_t>(e - c));
        out.fill(x0, std::min(e * cw, pw) - x0, clear_);
        c = e - 1;
        continue;
      }
    }
    const grid::Cell cell = c < stored ? cells[static_cast<std::size_t>(c)] : grid::Cell::blank();
    const bool selected = line_selected && selection->contains(line, static_cast<std::int32_t>(c));
    const std::uint32_t tag = selected ? 2u : 1u;
    // Images are whole cell rows wide; the band writer cuts rows at the bottom.
    const bool partial = x0 + cw > pw;
    PositionMemo& m = memo[c];
    std::uint8_t& stayed = stayed_[static_cast<std::size_t>(r * vc + c)];
    if (memo_valid(m, cell, tag)) {
      if (stayed < UINT8_MAX) ++stayed;
      if (m.image != nullptr) {
        images_.mark_used(m.image, frame_);
      } else if (m.plan.draws && !partial &&
                 (stayed >= kSettleAfter || !holds_look(static_cast<std::size_t>(r * vc + c), m.plan))) {
        // Drawn here without an image last time: the cell stays, so it gets one.
        const bool painted = same_grid_ && row_inside && pure_[static_cast<std::size_t>(r * vc + c)];
        settle_position(m, painted ? canvas_.pixels() + y0 * pw + x0 : nullptr);
      }
    } else {
      stayed = 0;
      // The same cell elsewhere, in this frame or an earlier one (text that
      // scrolls or moves), gives its outcome; otherwise it is planned anew.
      PositionMemo& seen = outcomes_[outcome_slot(cell, selected)];
      if (memo_valid(seen, cell, tag) && seen.image != nullptr) {
        m = seen;
        images_.mark_used(m.image, frame_);
      } else {
        plan_position(m, cell, selected, partial);
        if (m.image != nullptr) seen = m;
      }
    }
    marks[c].filled = m.plan.bg_fill;
    if (m.plan.draws && m.shape.kind == GlyphShape::kSpills) {
      mark_spill(r, c, m.shape, spill_ink(m.plan), true);
    }
    emit_cell(out, m, marks[c], r, c, row_inside, wants);
  }
  if (vc * cw < pw) out.fill(vc * cw, pw - vc * cw, clear_);
  span.runs_end = static_cast<std::uint32_t>(lists_.runs.size());
  span.exact_end = static_cast<std::uint32_t>(lists_.exact.size());
  wants_[static_cast<std::size_t>(r)] = wants;
}

void FramePainter::plan_outside(std::int64_t r, std::int64_t first_column, std::int64_t columns,
                                std::span<const grid::Cell> cells, std::int32_t line,
                                const std::optional<grid::SelectionRange>& selection) {
  const std::int64_t end = std::min(columns, static_cast<std::int64_t>(cells.size()));
  for (std::int64_t c = first_column; c < end; ++c) {
    const grid::Cell& cell = cells[static_cast<std::size_t>(c)];
    if (is_control_or_space(cell.ch())) continue;
    const CellPlan p = plan_cell(cell, selection && selection->contains(line, static_cast<std::int32_t>(c)));
    const GlyphShape shape = GlyphShape::of(glyphs_->get(key_of(p.glyph)), cell_width_, cell_height_, baseline_);
    if (shape.kind != GlyphShape::kSpills) continue;
    if (mark_spill(r, c, shape, 0, false)) {
      outside_.push_back({static_cast<std::int32_t>(r), static_cast<std::int32_t>(c), p, shape, ExactCell::kSpill});
    }
  }
}

// Notes the ink of the cell at (row, column), whose glyph has `shape`, on
// the visible cells it overlaps: on its neighbours by direction when the
// cell is one of the picture's grid (and keeps `ink`, its glyph and colour,
// for their composites), otherwise as distant ink; false when none of it
// reaches the picture.
bool FramePainter::mark_spill(std::int64_t row, std::int64_t column, const GlyphShape& shape, std::uint64_t ink,
                              bool from_grid) {
  const std::int64_t gx = column * cell_width_ + shape.xmin;
  const std::int64_t gy = row * cell_height_ + shape.top;
  if (gx >= canvas_.width || gy >= canvas_.height || gx + shape.width <= 0 || gy + shape.height <= 0) return false;
  if (from_grid) spill_ink_[static_cast<std::size_t>(row * visible_columns_ + column)] = ink;
  const std::int64_t r0 = std::max<std::int64_t>(row + shape.up, 0);
  const std::int64_t r1 = std::min<std::int64_t>(row + shape.down + 1, visible_rows_);
  const std::int64_t c0 = std::max<std::int64_t>(column + shape.left, 0);
  const std::int64_t c1 = std::min<std::int64_t>(column + shape.right + 1, visible_columns_);
  for (std::int64_t r = r0; r < r1; ++r) {
    TileMarks* const marks = marks_.data() + r * visible_columns_;
    if (c0 < c1) inked_rows_[static_cast<std::size_t>(r)] = 1;
    const std::int64_t dr = row - r;
    for (std::int64_t c = c0; c < c1; ++c) {
      if (r == row && c == column) continue;
      TileMarks& m = marks[c];
      if (r > row || (r == row && c > column)) m.tainted = 1;
      const std::int64_t dc = column - c;
      if (from_grid && dr >= -1 && dr <= 1 && dc >= -1 && dc <= 1) {
        m.incoming |= static_cast<std::uint8_t>(1u << CompositeKey::neighbour(static_cast<int>(dr), static_cast<int>(dc)));
        touched_rows_[static_cast<std::size_t>(r)] = 1;
      } else {
        m.distant = 1;
      }
    }
  }
  return true;
}

}  // namespace velmo::renderer
