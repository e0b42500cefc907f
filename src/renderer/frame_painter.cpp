#include "renderer/frame_painter.hpp"

#include "renderer/cell_keys.hpp"
#include "renderer/pixel_ops.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace velmo::renderer {

namespace {

// Pictures for cells without an image, per frame: up to 1 MiB, at most 1024.
std::size_t unkept_count(std::uint32_t cell_width, std::uint32_t cell_height) {
  const std::uint64_t bytes = static_cast<std::uint64_t>(cell_width) * cell_height * sizeof(Pixel);
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(bytes == 0 ? 1024 : (1u << 20) / bytes, 1, 1024));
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
      composites_(cell_width, cell_height, kCompositeEntries, kCompositeBytes),
      solids_(cell_width, cell_height) {
  for (int i = 0; i < 256; ++i) {
    named_[i] = resolved(resolve(colors_, grid::Color::named(static_cast<grid::NamedColor>(i))));
    indexed_[i] = resolved(indexed_color(colors_, static_cast<std::uint8_t>(i)));
    rgb_levels_[i] = static_cast<float>(i) / 255.0f;
    rgb_bytes_[i] = to_byte(rgb_levels_[i]);
  }
  selection_ = resolved(colors_.selection_color);
  memo_.assign(kMemoSize, MemoEntry{{0, 0, 0}, nullptr, 0});
  outcomes_.resize(kOutcomes);
  unkept_.resize(unkept_count(cell_width, cell_height));
  kept_.pixels.assign(static_cast<std::size_t>(cell_width) * cell_height, clear_);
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
  const glyph_cache::Glyph& glyph = glyphs_->get(key_of(p.glyph));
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
  // Rows whose cells are compared with the last frame's: the visible ones
  // and the one below, whose ink may reach up.
  const std::int64_t tracked = std::min(lines, vr + 1);
  same_grid_ = kept && vc == last_columns_ && vr == last_rows_;
  visible_columns_ = vc;
  visible_rows_ = vr;
  last_columns_ = vc;
  last_rows_ = vr;

  if (marks_.size() < tiles) {
    marks_.resize(tiles);
    blank_.resize(tiles);
    last_marks_.resize(tiles);
    positions_.resize(tiles);
    pure_.resize(tiles);
    spill_ink_.resize(tiles);
    unkept_of_.resize(tiles);
    written_.resize(tiles);
    settled_.resize(tiles);
    stayed_.resize(tiles);
  }
  // A row's pieces: at most one per run and one more per kept cell.
  changed_.reserve(static_cast<std::size_t>(2 * vc + 8));
  unkept_used_ = 0;
  if (kept_cells_.size() < static_cast<std::size_t>((vr + 1) * vc)) {
    kept_cells_.resize(static_cast<std::size_t>((vr + 1) * vc));

  }
  if (kept_length_.size() < static_cast<std::size_t>(vr + 1)) {
    line_cells_.resize(static_cast<std::size_t>(vr + 1));
    for (auto* lengths : {&line_length_, &kept_length_}) lengths->resize(static_cast<std::size_t>(vr + 1));
    for (auto* hashes : {&line_hash_, &kept_hash_}) hashes->resize(static_cast<std::size_t>(vr + 1));
    same_place_.resize(static_cast<std::size_t>(vr + 1));
  }
  std::fill_n(marks_.data(), tiles, TileMarks{});
  std::fill_n(blank_.data(), tiles, std::uint8_t{0});
  touched_rows_.assign(static_cast<std::size_t>(vr), 0);
  inked_rows_.assign(static_cast<std::size_t>(vr), 0);
  source_rows_.assign(static_cast<std::size_t>(vr), -1);
  wants_.assign(static_cast<std::size_t>(vr), 0);
  spans_.assign(static_cast<std::size_t>(vr), RowSpan{});
  lists_.clear();
  outside_.clear();
  order_.clear();
  tracked_rows_ = tracked;
  triples_ready_ = false;
  for (std::int64_t r = 0; r < tracked; ++r) {
    const auto line = static_cast<std::int32_t>(r - offset);
    note_row(r, view.line(line), selection && selection->start.line <= line && line <= selection->end.line);
  }
  // Which rows may take a row's plan from the last frame.
  for (std::int64_t r = 0; r < vr; ++r) source_rows_[static_cast<std::size_t>(r)] = static_cast<std::int32_t>(source_row(r));
  keep_rows();

  // Step 1: every cell's own painting, in painting order; cells beyond the
  // picture's grid count only for ink they spill into it. A row that may
  // stand as last planned notes its spills again.
  for (std::int64_t r = 0; r < lines; ++r) {
    const auto line = static_cast<std::int32_t>(r - offset);
    const auto cells = view.line(line);
    if (r < vr) {
      if (const std::int64_t from = source_rows_[static_cast<std::size_t>(r)]; from >= 0) {
        const RowSpan& last = last_spans_[static_cast<std::size_t>(from)];
        for (std::uint32_t i = last.exact_begin; i < last.exact_end; ++i) {
          const ExactCell& e = last_lists_.exact[i];
          if (e.parts & ExactCell::kSpill) mark_spill(r, e.column, e.shape, spill_ink(e.plan), true);
        }
      } else {
        plan_row(r, cells, line, selection);
      }
    }
    const std::int64_t first_outside = r < vr ? vc : 0;
    if (first_outside < columns) plan_outside(r, first_outside, columns, cells, line, selection);
  }

  // Steps 2 and 3: rows that receive other ink than last time are planned
  // after all, rows where neighbours' ink can take composites are planned
  // again; every pixel row is written; the exact cells go in painting order.
  std::size_t next_outside = 0;
  for (std::int64_t r = 0; r < vr; ++r) {
    const auto ri = static_cast<std::size_t>(r);
    if (source_rows_[ri] >= 0 && !take_last_row(r, source_rows_[ri])) {
      source_rows_[ri] = -1;
      const auto line = static_cast<std::int32_t>(r - offset);
      plan_row(r, view.line(line), line, selection);
    }
    // Composites only where the rows around stay: made for a combination
    // that is there for good, not for text passing by.
    if (source_rows_[ri] < 0 && touched_rows_[ri]) {
      if (stays(r)) {
        emit_row(r);
      } else if (composable_row(r)) {
        wants_[ri] |= kWantsComposite;
      }
    }
    const RowSpan& span = spans_[ri];
    write_row(r, span);
    for (std::uint32_t i = span.exact_begin; i < span.exact_end; ++i) order_.push_back(lists_.exact[i]);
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

  // What the next frame may take over. Both sets of lists keep the same
  // room, so that the frame after does not grow them either.
  last_lists_.reserve_like(lists_);
  last_spans_.reserve(spans_.capacity());
  last_wants_.reserve(wants_.capacity());
  last_inked_rows_.reserve(inked_rows_.capacity());
  std::swap(inked_rows_, last_inked_rows_);

  std::swap(lists_, last_lists_);
  std::swap(spans_, last_spans_);
  std::swap(wants_, last_wants_);
  std::swap(marks_, last_marks_);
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
    settled_[static_cast<std::size_t>(r * visible_columns_ + at.column)] = 0;
  }
}

}  // namespace velmo::renderer
