#include "renderer/frame_painter.hpp"

#include "renderer/coverage_blend.hpp"
#include "renderer/pixel_ops.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace velmo::renderer {

namespace {

using glyph_cache::Glyph;
using glyph_cache::GlyphKey;

constexpr std::uint32_t kGlyphBold = 1u << 21;
constexpr std::uint32_t kGlyphItalic = 1u << 22;

GlyphKey key_of(std::uint32_t glyph) {
  return {static_cast<char32_t>(glyph & grid::Cell::kCharMask), (glyph & kGlyphBold) != 0,
          (glyph & kGlyphItalic) != 0};
}

bool is_control_or_space(char32_t c) { return c <= 0x20 || (c >= 0x7F && c <= 0x9F); }

constexpr grid::Cell kBlank = grid::Cell::blank();

bool is_blank(const grid::Cell& cell) { return __builtin_memcmp(&cell, &kBlank, sizeof(grid::Cell)) == 0; }

bool same_cell(const grid::Cell& a, const grid::Cell& b) { return __builtin_memcmp(&a, &b, sizeof(grid::Cell)) == 0; }

CellImageKey image_key(const CellPlan& p) {
  return {p.glyph | (p.deco & kUnderlineRow ? kImageUnderline : 0u) | (p.deco & kStrikeoutRow ? kImageStrikeout : 0u),
          p.fg, p.bg};
}

bool memo_valid(const PositionMemo& m, const grid::Cell& cell, std::uint32_t tag) {
  return m.tag == tag && same_cell(m.cell, cell) && (m.image == nullptr || m.image->serial == m.serial);
}

}  // namespace

FramePainter::FramePainter(const ColorSet& colors, std::uint32_t cell_width, std::uint32_t cell_height,
                           std::int32_t baseline)
    : colors_(colors),
      cell_width_(cell_width),
      cell_height_(cell_height),
      baseline_(baseline),
      avx2_(band_writer_has_avx2()),
      clear_(to_pixel(colors.default_background)),
      images_(cell_width, cell_height, kCellImageEntries, kCellImageBytes),
      composites_(cell_width, cell_height, kCompositeEntries, kCompositeBytes) {
  for (int i = 0; i < 256; ++i) {
    named_[i] = resolved(resolve(colors_, grid::Color::named(static_cast<grid::NamedColor>(i))));
    indexed_[i] = resolved(indexed_color(colors_, static_cast<std::uint8_t>(i)));
  }
  selection_ = resolved(colors_.selection_color);
  memo_.assign(kMemoSize, MemoEntry{{0, 0, 0}, nullptr, 0});
  outcomes_.resize(kOutcomes);
  solids_.reserve(kMaxSolids);
}

FramePainter::Resolved FramePainter::resolve_fast(grid::Color color) const {
  switch (color.kind) {
    case grid::Color::Kind::named: return named_[color.v0];
    case grid::Color::Kind::indexed: return indexed_[color.v0];
    case grid::Color::Kind::rgb: break;
  }
  return resolved(resolve(colors_, color));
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

void FramePainter::paint(const grid::ScreenView& view, glyph_cache::GlyphCache& glyphs, const Canvas& canvas,
                         CursorShape cursor, bool cursor_visible) {
  ++frame_;
  glyphs_ = &glyphs;
  canvas_ = canvas;
  const bool kept = picture_kept_ && canvas.bytes == last_canvas_.bytes && canvas.size == last_canvas_.size &&
                    canvas.width == last_canvas_.width && canvas.height == last_canvas_.height;
  picture_kept_ = false;
  const std::uint64_t whole = static_cast<std::uint64_t>(canvas.width) * canvas.height;
  // The planned path needs a buffer that holds the whole picture (the byte
  // length wraps for absurd sizes) and cells tall enough that an underline
  // stays inside its own cell.
  if (cell_height_ >= 2 && whole != 0 && whole * 4 == canvas.size) {
    paint_planned(view, kept);
    picture_kept_ = true;
    last_canvas_ = canvas;
  } else {
    paint_in_order(view);
  }
  if (cursor_visible) draw_cursor(view, cursor);
}

void FramePainter::paint_in_order(const grid::ScreenView& view) {
  fill_rect(canvas_, 0, canvas_.width, 0, canvas_.height, clear_);
  const auto selection = view.selection();
  const int lines = view.screen_lines();
  const int columns = view.columns();
  const int offset = view.display_offset();
  for (int r = 0; r < lines; ++r) {
    const int g = r - offset;
    const auto cells = view.line(g);
    for (int c = 0; c < columns; ++c) {
      const grid::Cell cell = static_cast<std::size_t>(c) < cells.size() ? cells[c] : grid::Cell::blank();
      paint_cell_in_order(plan_cell(cell, selection && selection->contains(g, c)), r, c);
    }
  }
}

void FramePainter::paint_cell_in_order(const CellPlan& p, std::int64_t row, std::int64_t column) {
  const std::int64_t cw = cell_width_;
  const std::int64_t ch = cell_height_;
  const std::int64_t x0 = column * cw;
  const std::int64_t y0 = row * ch;
  if (p.bg_fill) fill_rect(canvas_, x0, x0 + cw, y0, y0 + ch, p.bg);
  if (!p.draws) return;
  const Glyph& glyph = glyphs_->get(key_of(p.glyph));
  if (glyph.width > 0 && glyph.height > 0) {
    blend_glyph(canvas_, glyph, x0 + glyph.xmin,
                y0 + baseline_ - (glyph.ymin + static_cast<std::int64_t>(glyph.height)), p.fg);
  }
  if (p.deco & kUnderlineRow) fill_rect(canvas_, x0, x0 + cw, y0 + ch - 2, y0 + ch - 1, p.fg);
  if (p.deco & kStrikeoutRow) fill_rect(canvas_, x0, x0 + cw, y0 + ch / 2, y0 + ch / 2 + 1, p.fg);
}

void FramePainter::paint_planned(const grid::ScreenView& view, bool kept) {
  const std::int64_t cw = cell_width_;
  const std::int64_t ch = cell_height_;
  const std::int64_t pw = canvas_.width;
  const std::int64_t ph = canvas_.height;
  const auto selection = view.selection();
  const std::int64_t lines = std::max(0, view.screen_lines());
  const std::int64_t columns = std::max(0, view.columns());
  const std::int64_t offset = view.display_offset();
  // Cells at least partly inside the picture.
  const std::int64_t vc = std::min(columns, (pw + cw - 1) / cw);
  const std::int64_t vr = std::min(lines, (ph + ch - 1) / ch);
  const auto tiles = static_cast<std::size_t>(vc * vr);
  visible_columns_ = vc;
  visible_rows_ = vr;
  harvest_ = kept && vc == last_columns_ && vr == last_rows_;
  last_columns_ = vc;
  last_rows_ = vr;

  if (marks_.size() < tiles) {
    marks_.resize(tiles);
    blank_.resize(tiles);
  }
  std::memset(static_cast<void*>(marks_.data()), 0, tiles * sizeof(TileMarks));
  std::memset(blank_.data(), 0, tiles);
  if (composite_memo_.size() < tiles) composite_memo_.resize(tiles);
  touched_rows_.assign(static_cast<std::size_t>(vr), 0);
  if (positions_.size() < tiles) positions_.resize(tiles);
  if (pure_.size() < tiles) pure_.resize(tiles);
  runs_.clear();
  sources_.clear();
  exact_.clear();
  outside_.clear();
  order_.clear();
  row_ends_.clear();

  // Step 1: every cell's own painting, in painting order; cells beyond the
  // picture's grid count only for ink they spill into it.
  for (std::int64_t r = 0; r < lines; ++r) {
    const auto line = static_cast<std::int32_t>(r - offset);
    const auto cells = view.line(line);
    if (r < vr) {
      plan_row(r, cells, line, selection);
      row_ends_.push_back({static_cast<std::uint32_t>(runs_.size()), static_cast<std::uint32_t>(exact_.size())});
    }
    const std::int64_t first_outside = r < vr ? vc : 0;
    if (first_outside < columns) plan_outside(r, first_outside, columns, cells, line, selection);
  }

  // Steps 2 and 3: rows where neighbours' ink can take composites are
  // planned again; every pixel row is written; the exact cells are put in
  // painting order.
  std::size_t next_outside = 0;
  RowEnds begin{0, 0};
  for (std::int64_t r = 0; r < vr; ++r) {
    const RowEnds end = row_ends_[static_cast<std::size_t>(r)];
    if (touched_rows_[static_cast<std::size_t>(r)] == 0) {
      write_row(r, runs_.subspan(begin.runs, end.runs), sources_.span().data());
      for (std::uint32_t i = begin.exact; i < end.exact; ++i) order_.push_back(exact_[i]);
    } else {
      rebuilt_runs_.clear();
      rebuilt_sources_.clear();
      emit_row(r, rebuilt_runs_, rebuilt_sources_, order_);
      write_row(r, rebuilt_runs_.span(), rebuilt_sources_.span().data());
    }
    begin = end;
    for (; next_outside < outside_.size() && outside_[next_outside].row == r; ++next_outside) {
      order_.push_back(outside_[next_outside]);
    }
  }
  for (; next_outside < outside_.size(); ++next_outside) order_.push_back(outside_[next_outside]);
  if (vr * ch < ph) {
    fill_pixels(canvas_.pixels() + vr * ch * pw, static_cast<std::size_t>((ph - vr * ch) * pw), clear_);
  }

  // Step 4: the exact cells, in painting order.
  for (const ExactCell& e : order_.span()) paint_exact(e);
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

std::size_t FramePainter::outcome_slot(const grid::Cell& cell, bool selected) {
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
    }
    image = made;
  } else if (image == nullptr) {
    image = make_image(key, glyphs_->get(key_of(m.plan.glyph)));
  }
  if (image == nullptr) return;
  m.image = image;
  m.serial = image->serial;
}

// Pictures lie side by side, so a stretch of them is one run. A fill of a
// few cells between pictures becomes pictures of its colour: copying them
// costs less than a run more in every pixel row.
struct FramePainter::RunBuilder {
  FramePainter& painter;
  ScratchList<BandRun>& runs;
  ScratchList<const Pixel*>& sources;
  std::size_t row_begin;

  RunBuilder(FramePainter& p, ScratchList<BandRun>& r, ScratchList<const Pixel*>& s)
      : painter(p), runs(r), sources(s), row_begin(r.size()) {}

  [[gnu::always_inline]] void fill(std::int64_t x, std::int64_t n, Pixel px) {
    if (runs.size() > row_begin && runs.back().first == BandRun::kFill && runs.back().px == px) {
      runs.back().n += static_cast<std::uint32_t>(n);
    } else {
      runs.push_back({static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(n), px, BandRun::kFill});
    }
  }

  [[gnu::always_inline]] void image(std::int64_t x, const Pixel* pixels) {
    const std::int64_t cw = painter.cell_width_;
    if (runs.size() > row_begin) {
      BandRun& last = runs.back();
      if (last.first == BandRun::kFill && last.n <= kSolidCells * cw && last.n % cw == 0) {
        const Pixel* solid = painter.solid_image(last.px);
        if (solid != nullptr) {
          const std::uint32_t cells = last.n / static_cast<std::uint32_t>(cw);
          if (runs.size() > row_begin + 1 && runs[runs.size() - 2].first != BandRun::kFill) {
            runs.pop_back();
            runs.back().n += cells;
          } else {
            last.n = cells;
            last.first = static_cast<std::uint32_t>(sources.size());
          }
          for (std::uint32_t k = 0; k < cells; ++k) sources.push_back(solid);
        }
      }
    }
    if (runs.size() > row_begin && runs.back().first != BandRun::kFill) {
      ++runs.back().n;
    } else {
      runs.push_back({static_cast<std::uint32_t>(x), 1, 0, static_cast<std::uint32_t>(sources.size())});
    }
    sources.push_back(pixels);
  }
};

// The runs and exact parts of a planned cell that takes no composite: its
// image, or its base fill with its own painting left to the last pass when
// it has no image or lies under ink of an earlier cell.
[[gnu::always_inline]] inline void FramePainter::emit_cell(RunBuilder& out, ScratchList<ExactCell>& exact, const PositionMemo& m,
                                    const TileMarks& mk, std::int64_t r, std::int64_t c, bool row_inside) {
  const std::int64_t cw = cell_width_;
  const std::int64_t pw = canvas_.width;
  const std::int64_t x0 = c * cw;
  const CellPlan& p = m.plan;
  const bool partial = x0 + cw > pw;
  const bool spills = p.draws && m.shape.kind == GlyphShape::kSpills;
  const bool under_ink = mk.tainted && !p.bg_fill;
  const bool own = p.draws && (partial || m.image == nullptr || under_ink);
  if (own || m.image == nullptr) {
    out.fill(x0, std::min(cw, pw - x0), p.bg_fill ? p.bg : clear_);
  } else {
    out.image(x0, m.image->pixels.data());
  }
  pure_[static_cast<std::size_t>(r * visible_columns_ + c)] = !partial && row_inside && !under_ink ? frame_ : 0;
  if (own || spills) [[unlikely]] {
    exact.push_back({static_cast<std::int32_t>(r), static_cast<std::int32_t>(c), p, m.shape,
                     static_cast<std::uint8_t>((own ? ExactCell::kOwn : 0) | (spills ? ExactCell::kSpill : 0))});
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
  RunBuilder out(*this, runs_, sources_);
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
    if (memo_valid(m, cell, tag)) {
      if (m.image != nullptr) {
        images_.mark_used(m.image, frame_);
      } else if (m.plan.draws && !partial) {
        // Drawn here without an image last time: the cell stays, so it gets one.
        const bool painted = harvest_ && row_inside && pure_[static_cast<std::size_t>(r * vc + c)] == frame_ - 1;
        settle_position(m, painted ? canvas_.pixels() + y0 * pw + x0 : nullptr);
      }
    } else {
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
      mark_spill(r, c, m.shape, true);
    }
    emit_cell(out, exact_, m, marks[c], r, c, row_inside);
  }
  if (vc * cw < pw) out.fill(vc * cw, pw - vc * cw, clear_);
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
    if (mark_spill(r, c, shape, false)) {
      outside_.push_back({static_cast<std::int32_t>(r), static_cast<std::int32_t>(c), p, shape, ExactCell::kSpill});
    }
  }
}

// Notes the ink of the cell at (row, column), whose glyph has `shape`, on
// the visible cells it overlaps: on its neighbours by direction when the
// cell is one of the picture's grid, otherwise as distant ink; false when
// none of it reaches the picture.
bool FramePainter::mark_spill(std::int64_t row, std::int64_t column, const GlyphShape& shape, bool from_grid) {
  const std::int64_t gx = column * cell_width_ + shape.xmin;
  const std::int64_t gy = row * cell_height_ + shape.top;
  if (gx >= canvas_.width || gy >= canvas_.height || gx + shape.width <= 0 || gy + shape.height <= 0) return false;
  const std::int64_t r0 = std::max<std::int64_t>(row + shape.up, 0);
  const std::int64_t r1 = std::min<std::int64_t>(row + shape.down + 1, visible_rows_);
  const std::int64_t c0 = std::max<std::int64_t>(column + shape.left, 0);
  const std::int64_t c1 = std::min<std::int64_t>(column + shape.right + 1, visible_columns_);
  for (std::int64_t r = r0; r < r1; ++r) {
    TileMarks* const marks = marks_.data() + r * visible_columns_;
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

// The composite for the cell at (row, column) with ink from `neighbours`:
// remembered from the last frame or cached; made when the cell shows the
// same combination as the last time it had one; null otherwise.
const CellImage* FramePainter::composite_for(std::int64_t r, std::int64_t c, std::uint8_t neighbours) {
  const std::int64_t vc = visible_columns_;
  const std::size_t tile = static_cast<std::size_t>(r * vc + c);
  const CellPlan* own = blank_[tile] ? nullptr : &positions_[tile].plan;
  CompositeKey key;
  if (own == nullptr) {
    key.own = {0, 0, clear_};
  } else {
    key.own = own->draws ? image_key(*own) : CellImageKey{0, 0, own->bg};
  }
  for (unsigned bits = neighbours; bits != 0; bits &= bits - 1) {
    const int n = __builtin_ctz(bits);
    const PositionMemo& s =
        positions_[static_cast<std::size_t>((r + CompositeKey::row_of(n)) * vc + c + CompositeKey::column_of(n))];
    key.ink[static_cast<std::size_t>(n)] = static_cast<std::uint64_t>(s.plan.glyph) << 32 | s.plan.fg;
  }
  CompositeMemo& memo = composite_memo_[tile];
  const CellImage* image = nullptr;
  if (memo.key == key) {
    if (memo.image != nullptr && memo.image->serial == memo.serial) {
      composites_.mark_used(memo.image, frame_);
      return memo.image;
    }
    // The same combination here as last time: it stays, so it gets a picture.
    image = composites_.find(key, frame_);
    if (image == nullptr) {
      CellImage* made = composites_.make(key, frame_);
      if (made != nullptr) paint_composite(*made, key, own);
      image = made;
    }
  } else {
    image = composites_.find(key, frame_);
    memo.key = key;
  }
  memo.image = image;
  memo.serial = image != nullptr ? image->serial : 0;
  return image;
}

// The cell's pixels as painting in order leaves them: its base, the ink of
// neighbours painted before it (which only a cell without a background fill
// keeps), its own glyph and decoration rows, then the ink of neighbours
// painted after it.
void FramePainter::paint_composite(CellImage& image, const CompositeKey& key, const CellPlan* own) {
  const std::int64_t cw = cell_width_;
  const std::int64_t ch = cell_height_;
  Pixel* const px = image.pixels.data();
  fill_pixels(px, image.pixels.size(), key.own.bg);
  const auto blend_inside = [&](const Glyph& glyph, std::int64_t gx, std::int64_t gy, Pixel fg) {
    const std::int64_t x0 = std::max<std::int64_t>(gx, 0);
    const std::int64_t x1 = std::min<std::int64_t>(gx + glyph.width, cw);
    const std::int64_t y0 = std::max<std::int64_t>(gy, 0);
    const std::int64_t y1 = std::min<std::int64_t>(gy + glyph.height, ch);
    if (x0 >= x1 || y0 >= y1) return;
    blend_coverage({px + y0 * cw + x0, static_cast<std::size_t>(cw),
                    glyph.bitmap.data() + (y0 - gy) * glyph.width + (x0 - gx), glyph.width,
                    static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0), fg},
                   avx2_);
  };
  const auto neighbour_ink = [&](int n) {
    const std::uint64_t ink = key.ink[static_cast<std::size_t>(n)];
    if (ink == 0) return;
    const Glyph& glyph = glyphs_->get(key_of(static_cast<std::uint32_t>(ink >> 32)));
    blend_inside(glyph, CompositeKey::column_of(n) * cw + glyph.xmin,
                 CompositeKey::row_of(n) * ch + baseline_ - (glyph.ymin + static_cast<std::int64_t>(glyph.height)),
                 static_cast<Pixel>(ink));
  };
  for (int n = 0; n < CompositeKey::kEarlier; ++n) neighbour_ink(n);
  if (own != nullptr && own->draws) {
    const Glyph& glyph = glyphs_->get(key_of(own->glyph));
    blend_inside(glyph, glyph.xmin, baseline_ - (glyph.ymin + static_cast<std::int64_t>(glyph.height)), own->fg);
    if (own->deco & kUnderlineRow) fill_pixels(px + (ch - 2) * cw, static_cast<std::size_t>(cw), own->fg);
    if (own->deco & kStrikeoutRow) fill_pixels(px + (ch / 2) * cw, static_cast<std::size_t>(cw), own->fg);
  }
  for (int n = CompositeKey::kEarlier; n < CompositeKey::kNeighbours; ++n) neighbour_ink(n);
}

// A row again, now that every row is planned, for cells that take a
// composite of their neighbours' ink: its runs into `runs` and `sources`,
// its exact cells onto `exact`, in painting order.
void FramePainter::emit_row(std::int64_t r, ScratchList<BandRun>& runs, ScratchList<const Pixel*>& sources,
                            ScratchList<ExactCell>& exact) {
  const std::int64_t cw = cell_width_;
  const std::int64_t ch = cell_height_;
  const std::int64_t pw = canvas_.width;
  const std::int64_t vc = visible_columns_;
  const bool row_inside = r * ch + ch <= static_cast<std::int64_t>(canvas_.height);
  RunBuilder out(*this, runs, sources);
  TileMarks* const marks = marks_.data() + r * vc;
  const std::uint8_t* const blank = blank_.data() + r * vc;
  const PositionMemo* const memo = positions_.data() + r * vc;
  // Ink a composite can hold: from neighbours only, into a whole cell; a
  // background fill covers what came before.
  const auto composable = [&](std::int64_t c) {
    const TileMarks& m = marks[c];
    if (m.distant || !row_inside || c * cw + cw > pw) return std::uint8_t{0};
    return static_cast<std::uint8_t>(m.filled ? m.incoming & 0xF0 : m.incoming);
  };
  for (std::int64_t c = 0; c < vc; ++c) {
    const std::int64_t x0 = c * cw;
    const std::uint8_t neighbours = composable(c);
    if (neighbours != 0) {
      if (const CellImage* image = composite_for(r, c, neighbours)) {
        marks[c].absorbed = 1;
        pure_[static_cast<std::size_t>(r * vc + c)] = 0;
        out.image(x0, image->pixels.data());
        if (!blank[c] && memo[c].plan.draws && memo[c].shape.kind == GlyphShape::kSpills) {
          exact.push_back(
              {static_cast<std::int32_t>(r), static_cast<std::int32_t>(c), memo[c].plan, memo[c].shape, ExactCell::kSpill});
        }
        continue;
      }
    }
    if (blank[c]) {
      // The stretch of blanks up to the next cell that takes a composite.
      std::int64_t e = c + 1;
      while (e < vc && blank[e] && composable(e) == 0) ++e;
      out.fill(x0, std::min(e * cw, pw) - x0, clear_);
      c = e - 1;
      continue;
    }
    emit_cell(out, exact, memo[c], marks[c], r, c, row_inside);
  }
  if (vc * cw < pw) out.fill(vc * cw, pw - vc * cw, clear_);
}

// A cell image of one colour, for this frame; null when every one held is
// in use by it already.
const Pixel* FramePainter::solid_image(Pixel px) {
  for (SolidImage& solid : solids_) {
    if (solid.px == px) {
      solid.frame = frame_;
      return solid.pixels.data();
    }
  }
  SolidImage* slot = nullptr;
  if (solids_.size() < kMaxSolids) {
    slot = &solids_.emplace_back();
    slot->pixels.resize(static_cast<std::size_t>(cell_width_) * cell_height_);
  } else {
    for (SolidImage& solid : solids_) {
      if (solid.frame != frame_) {
        slot = &solid;
        break;
      }
    }
    if (slot == nullptr) return nullptr;
  }
  slot->px = px;
  slot->frame = frame_;
  fill_pixels(slot->pixels.data(), slot->pixels.size(), px);
  return slot->pixels.data();
}

void FramePainter::write_row(std::int64_t r, std::span<const BandRun> runs, const Pixel* const* sources) {
  const std::int64_t ch = cell_height_;
  const std::int64_t pw = canvas_.width;
  const std::int64_t y0 = r * ch;
  const std::int64_t rows = std::min<std::int64_t>(y0 + ch, canvas_.height) - y0;
  write_band({canvas_.pixels() + y0 * pw, static_cast<std::size_t>(pw), static_cast<std::uint32_t>(rows),
              cell_width_, runs, sources},
             avx2_);
}

// Blends the part of the bitmap at (gx, gy) that lies in [x0, x1) x [y0, y1),
// a rectangle inside the picture.
void FramePainter::blend_part(const Glyph& glyph, std::int64_t gx, std::int64_t gy, std::int64_t x0,
                              std::int64_t x1, std::int64_t y0, std::int64_t y1, Pixel fg) {
  x0 = std::max(x0, gx);
  x1 = std::min<std::int64_t>(x1, gx + glyph.width);
  y0 = std::max(y0, gy);
  y1 = std::min<std::int64_t>(y1, gy + glyph.height);
  if (x0 >= x1 || y0 >= y1) return;
  blend_coverage({canvas_.pixels() + y0 * canvas_.width + x0, canvas_.width,
                  glyph.bitmap.data() + (y0 - gy) * glyph.width + (x0 - gx), glyph.width,
                  static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0), fg},
                 avx2_);
}

// Whether ink of the cell reaches, beyond its own rectangle, a cell of the
// picture that still takes it, or the picture beyond the grid.
bool FramePainter::spill_lands(const ExactCell& e) const {
  const GlyphShape& s = e.shape;
  for (std::int64_t r = std::max<std::int64_t>(e.row + s.up, 0); r <= e.row + s.down; ++r) {
    if (r * cell_height_ >= canvas_.height) break;
    for (std::int64_t c = std::max<std::int64_t>(e.column + s.left, 0); c <= e.column + s.right; ++c) {
      if (c * cell_width_ >= canvas_.width) break;
      if (r == e.row && c == e.column) continue;
      if (r >= visible_rows_ || c >= visible_columns_) return true;
      const TileMarks& m = marks_[static_cast<std::size_t>(r * visible_columns_ + c)];
      const bool later = r > e.row || (r == e.row && c > e.column);
      if (!m.absorbed && !(later && m.filled)) return true;
    }
  }
  return false;
}

void FramePainter::paint_exact(const ExactCell& e) {
  if (e.parts == ExactCell::kSpill && !spill_lands(e)) return;
  const std::int64_t cw = cell_width_;
  const std::int64_t ch = cell_height_;
  const std::int64_t pw = canvas_.width;
  const std::int64_t ph = canvas_.height;
  const std::int64_t x0 = e.column * cw;
  const std::int64_t y0 = e.row * ch;
  const Glyph& glyph = glyphs_->get(key_of(e.plan.glyph));
  const std::int64_t gx = x0 + glyph.xmin;
  const std::int64_t gy = y0 + baseline_ - (glyph.ymin + static_cast<std::int64_t>(glyph.height));
  const std::int64_t cx1 = std::min(x0 + cw, pw);
  const std::int64_t cy1 = std::min(y0 + ch, ph);
  if (e.parts & ExactCell::kOwn) {
    blend_part(glyph, gx, gy, x0, cx1, y0, cy1, e.plan.fg);
    Pixel* const row = canvas_.pixels();
    if ((e.plan.deco & kUnderlineRow) && y0 + ch - 2 < ph) {
      fill_pixels(row + (y0 + ch - 2) * pw + x0, static_cast<std::size_t>(cx1 - x0), e.plan.fg);
    }
    if ((e.plan.deco & kStrikeoutRow) && y0 + ch / 2 < ph) {
      fill_pixels(row + (y0 + ch / 2) * pw + x0, static_cast<std::size_t>(cx1 - x0), e.plan.fg);
    }
  }
  if (!(e.parts & ExactCell::kSpill)) return;
  // The rest of the ink, cell by cell of the picture's grid: onto cells
  // painted before this one (or beyond the grid) it goes on top; onto cells
  // painted after, only where their background does not cover it; cells
  // whose composite holds it are done.
  const GlyphShape& s = e.shape;
  for (std::int64_t r = std::max<std::int64_t>(e.row + s.up, 0); r <= e.row + s.down; ++r) {
    if (r * ch >= ph) break;
    for (std::int64_t c = std::max<std::int64_t>(e.column + s.left, 0); c <= e.column + s.right; ++c) {
      if (c * cw >= pw) break;
      if (r == e.row && c == e.column) continue;
      if (r < visible_rows_ && c < visible_columns_) {
        const std::size_t tile = static_cast<std::size_t>(r * visible_columns_ + c);
        const TileMarks& m = marks_[tile];
        const bool later = r > e.row || (r == e.row && c > e.column);
        if (m.absorbed || (later && m.filled)) continue;
        pure_[tile] = 0;
      }
      blend_part(glyph, gx, gy, c * cw, std::min((c + 1) * cw, pw), r * ch, std::min((r + 1) * ch, ph), e.plan.fg);
    }
  }
}

void FramePainter::draw_cursor(const grid::ScreenView& view, CursorShape cursor) {
  const grid::Point at = view.cursor();
  const std::int64_t r = static_cast<std::int64_t>(at.line) + view.display_offset();
  if (r < 0 || r >= view.screen_lines()) return;
  const std::int64_t cw = cell_width_;
  const std::int64_t ch = cell_height_;
  const std::int64_t x0 = static_cast<std::int64_t>(at.column) * cw;
  const std::int64_t y0 = r * ch;
  const Pixel px = to_pixel(colors_.cursor_color);
  const auto thickness = [](std::uint32_t n) { return std::max<std::int64_t>(2, n / 8); };
  switch (cursor) {
    case kBar: fill_rect(canvas_, x0, x0 + thickness(cell_width_), y0, y0 + ch, px); break;
    case kUnderline: fill_rect(canvas_, x0, x0 + cw, y0 + ch - thickness(cell_height_), y0 + ch, px); break;
    default: fill_rect(canvas_, x0, x0 + cw, y0, y0 + ch, px); break;
  }
  // The cursor lies in one cell of the picture's grid, or in none.
  if (r < visible_rows_ && at.column >= 0 && at.column < visible_columns_) {
    pure_[static_cast<std::size_t>(r * visible_columns_ + at.column)] = 0;
  }
}

}  // namespace velmo::renderer
