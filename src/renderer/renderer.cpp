#include "renderer/renderer.hpp"

#include "renderer/blend.hpp"
#include "renderer/pixel_ops.hpp"

#include <algorithm>
#include <utility>

namespace velmo::renderer {

namespace {

using glyph_cache::Glyph;
using glyph_cache::GlyphCache;
using glyph_cache::GlyphKey;

// font_size x line_height_factor x 0.78 in f32, truncated (saturating; NaN gives 0).
std::int32_t baseline_for(float font_size) {
  const float v = font_size * GlyphCache::kLineHeightFactor * 0.78f;
  if (v != v) return 0;
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

std::int64_t cursor_thickness(std::uint32_t n) { return std::max<std::int64_t>(2, n / 8); }

constexpr std::uint32_t kGlyphBold = 1u << 21;
constexpr std::uint32_t kGlyphItalic = 1u << 22;

GlyphKey key_of(std::uint32_t glyph) {
  return {static_cast<char32_t>(glyph & grid::Cell::kCharMask), (glyph & kGlyphBold) != 0,
          (glyph & kGlyphItalic) != 0};
}

bool is_control_or_space(char32_t c) { return c <= 0x20 || (c >= 0x7F && c <= 0x9F); }

constexpr grid::Cell kBlank = grid::Cell::blank();

bool is_blank(const grid::Cell& cell) { return __builtin_memcmp(&cell, &kBlank, sizeof(grid::Cell)) == 0; }

}  // namespace

std::expected<Renderer, std::string> Renderer::create(std::int32_t cols, std::int32_t rows, float font_size) {
  auto cache = GlyphCache::create(font_size);
  if (!cache) return std::unexpected("Failed to load font: " + cache.error());
  Renderer r(std::move(*cache));
  r.resize(static_cast<std::uint32_t>(cols), static_cast<std::uint32_t>(rows));
  return r;
}

Renderer::Renderer(GlyphCache glyph_cache)
    : glyph_cache_(std::move(glyph_cache)),
      baseline_(baseline_for(glyph_cache_.font_size())),
      images_(glyph_cache_.cell_width(), glyph_cache_.cell_height()) {
  for (int i = 0; i < 256; ++i) {
    named_[i] = resolved(resolve(colors_, grid::Color::named(static_cast<grid::NamedColor>(i))));
    indexed_[i] = resolved(indexed_color(colors_, static_cast<std::uint8_t>(i)));
  }
  selection_ = resolved(colors_.selection_color);
  avx2_ = band_writer_has_avx2();
  memo_.assign(kMemoSize, MemoEntry{{0, 0, 0}, nullptr, 0});
}

Renderer::Renderer(Renderer&&) noexcept = default;
Renderer& Renderer::operator=(Renderer&&) noexcept = default;
Renderer::~Renderer() = default;

void Renderer::resize(std::uint32_t cols, std::uint32_t rows) {
  const std::uint32_t width = cols * cell_width();
  const std::uint32_t height = rows * cell_height();
  // The new size is taken only once its buffer exists: a failed allocation
  // leaves the renderer as it was.
  std::vector<std::uint8_t> pixels(width * height * 4u);
  pixel_width_ = width;
  pixel_height_ = height;
  pixels_ = std::move(pixels);
  dirty_ = true;
}

Renderer::Resolved Renderer::resolve_fast(grid::Color color) const {
  switch (color.kind) {
    case grid::Color::Kind::named: return named_[color.v0];
    case grid::Color::Kind::indexed: return indexed_[color.v0];
    case grid::Color::Kind::rgb: break;
  }
  return resolved(resolve(colors_, color));
}

Renderer::CellPlan Renderer::plan_cell(const grid::Cell& cell, bool selected) const {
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

const CellImage* Renderer::find_image(const CellImageKey& key) {
  const std::uint32_t h = (key.glyph * 0x9E3779B1u) ^ (key.fg * 0x85EBCA77u) ^ (key.bg * 0xC2B2AE3Du);
  MemoEntry& m = memo_[(h ^ (h >> 15)) & (kMemoSize - 1)];
  if (m.frame == frame_ && m.key == key) return m.image;
  const CellImage* image = images_.find(key, frame_);
  if (image != nullptr) m = {key, image, frame_};
  return image;
}

void Renderer::render(const grid::ScreenView& view, std::uint8_t cursor_style, bool cursor_visible) {
  ++frame_;
  const std::uint64_t whole = static_cast<std::uint64_t>(pixel_width_) * pixel_height_;
  // The planned path needs a buffer that holds the whole picture (the byte
  // length wraps for absurd sizes) and cells tall enough that an underline
  // stays inside its own cell.
  if (cell_height() >= 2 && whole != 0 && whole * 4 == pixels_.size()) {
    render_planned(view);
  } else {
    render_exact(view);
  }
  if (cursor_visible) draw_cursor(view, cursor_style);
  dirty_ = true;
}

// Every cell in order, each pixel written as the rules say: the fallback,
// and the path of the cells that the planned path cannot shortcut.
void Renderer::render_exact(const grid::ScreenView& view) {
  fill_rect(0, pixel_width_, 0, pixel_height_, to_pixel(colors_.default_background));
  const auto selection = view.selection();
  const int lines = view.screen_lines();
  const int columns = view.columns();
  const int offset = view.display_offset();
  for (int r = 0; r < lines; ++r) {
    const int g = r - offset;
    const auto cells = view.line(g);
    for (int c = 0; c < columns; ++c) {
      const grid::Cell cell = static_cast<std::size_t>(c) < cells.size() ? cells[c] : grid::Cell::blank();
      const CellPlan plan = plan_cell(cell, selection && selection->contains(g, c));
      paint_cell_exact(plan, r, c);
    }
  }
}

// Cells whose pixels depend on nothing but their own contents are drawn
// from pre-blended images, row by row; cells touched by ink from outside
// their own rectangle (and the cells that spill it) are cleared and then
// painted exactly, in the original order, after all others. Both kinds
// write disjoint pixels, so the result equals painting every cell in order.
// A position whose cell record and selection state are those of the last
// frame takes that frame's outcome without planning or look-ups; every
// pixel is still written.
void Renderer::render_planned(const grid::ScreenView& view) {
  const std::int64_t cw = cell_width();
  const std::int64_t ch = cell_height();
  const std::int64_t pw = pixel_width_;
  const std::int64_t ph = pixel_height_;
  const auto selection = view.selection();
  const std::int64_t lines = std::max(0, view.screen_lines());
  const std::int64_t columns = std::max(0, view.columns());
  const std::int64_t offset = view.display_offset();
  // Cells at least partly inside the picture.
  const std::int64_t vc = std::min(columns, (pw + cw - 1) / cw);
  const std::int64_t vr = std::min(lines, (ph + ch - 1) / ch);
  visible_columns_ = vc;
  visible_rows_ = vr;

  tainted_.assign(static_cast<std::size_t>(vc * vr), 0);
  row_tainted_.assign(static_cast<std::size_t>(vr), 0);
  if (positions_.size() < static_cast<std::size_t>(vc * vr)) positions_.resize(static_cast<std::size_t>(vc * vr));
  runs_.clear();
  sources_.clear();
  exact_.clear();
  row_ends_.clear();
  outside_.clear();
  order_.clear();

  // Pass 1: plan every row, note where ink spills across cell edges.
  for (std::int64_t r = 0; r < lines; ++r) {
    const auto line = static_cast<std::int32_t>(r - offset);
    const auto cells = view.line(line);
    if (r < vr) {
      plan_row(r, cells, line, selection, false, {runs_, sources_, exact_});
      row_ends_.push_back({static_cast<std::uint32_t>(runs_.size()), static_cast<std::uint32_t>(exact_.size())});
    }
    const std::int64_t first_outside = r < vr ? vc : 0;
    if (first_outside < columns) plan_outside(r, first_outside, columns, cells, line, selection);
  }

  // Pass 2: write the picture row by row; exact cells get the clear.
  std::size_t next_outside = 0;
  RowEnds begin{0, 0};
  for (std::int64_t r = 0; r < vr; ++r) {
    const RowEnds end = row_ends_[static_cast<std::size_t>(r)];
    if (row_tainted_[static_cast<std::size_t>(r)] == 0) {
      write_row(r, runs_.subspan(begin.runs, end.runs), sources_.span().data());
      order_.insert(order_.end(), exact_.begin() + begin.exact, exact_.begin() + end.exact);
    } else {
      // Foreign ink lands in this row: plan it again with those cells exact.
      const auto line = static_cast<std::int32_t>(r - offset);
      rebuilt_runs_.clear();
      rebuilt_sources_.clear();
      plan_row(r, view.line(line), line, selection, true, {rebuilt_runs_, rebuilt_sources_, order_});
      write_row(r, rebuilt_runs_.span(), rebuilt_sources_.span().data());
    }
    begin = end;
    for (; next_outside < outside_.size() && outside_[next_outside].row == r; ++next_outside) {
      order_.push_back(outside_[next_outside]);
    }
  }
  if (vr * ch < ph) {
    fill_pixels(reinterpret_cast<Pixel*>(pixels_.data()) + vr * ch * pw, static_cast<std::size_t>((ph - vr * ch) * pw),
                to_pixel(colors_.default_background));
  }
  order_.insert(order_.end(), outside_.begin() + static_cast<std::ptrdiff_t>(next_outside), outside_.end());

  // Pass 3: the exact cells, in order.
  for (const ExactCell& e : order_) paint_cell_exact(e.plan, e.row, e.column);
}

// Plans the visible cells of one row as runs, decorations and exact cells.
// In the first pass it marks the cells that spilling glyphs reach; on a
// rebuild it makes the marked cells exact.
void Renderer::plan_row(std::int64_t r, std::span<const grid::Cell> cells, std::int32_t line,
                        const std::optional<grid::SelectionRange>& selection, bool rebuild, RowOutput out) {
  const std::int64_t cw = cell_width();
  const std::int64_t ch = cell_height();
  const std::int64_t pw = pixel_width_;
  const std::int64_t ph = pixel_height_;
  const std::int64_t vc = visible_columns_;
  const Pixel clear = to_pixel(colors_.default_background);
  const std::int64_t y0 = r * ch;
  const bool row_inside = y0 + ch <= ph;
  const bool line_selected = selection && selection->start.line <= line && line <= selection->end.line;
  const std::size_t row_begin = out.runs.size();
  const auto add_fill = [&](std::int64_t x, std::int64_t n, Pixel px) __attribute__((always_inline)) {
    if (out.runs.size() > row_begin && out.runs.back().first == BandRun::kFill && out.runs.back().px == px) {
      out.runs.back().n += static_cast<std::uint32_t>(n);
    } else {
      out.runs.push_back({static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(n), px, BandRun::kFill});
    }
  };
  // Image cells lie side by side, so a stretch of them is one run.
  const auto add_image = [&](std::int64_t x, const Pixel* pixels) __attribute__((always_inline)) {
    if (out.runs.size() > row_begin && out.runs.back().first != BandRun::kFill) {
      ++out.runs.back().n;
    } else {
      out.runs.push_back({static_cast<std::uint32_t>(x), 1, 0, static_cast<std::uint32_t>(out.sources.size())});
    }
    out.sources.push_back(pixels);
  };
  PositionMemo* const memo = positions_.data() + r * vc;
  const std::int64_t stored = std::min<std::int64_t>(static_cast<std::int64_t>(cells.size()), vc);
  const std::int64_t visible_end = std::min(vc * cw, pw);
  for (std::int64_t c = 0; c < vc; ++c) {
    const std::int64_t x0 = c * cw;
    if (!line_selected) {
      // Blank cells in default colours paint nothing but the clear, wherever
      // they are: one run for the whole stretch (and for a line's missing tail).
      std::int64_t e = c;
      while (e < stored && is_blank(cells[static_cast<std::size_t>(e)])) ++e;
      if (e == stored) e = vc;
      if (e > c) {
        add_fill(x0, std::min(e * cw, visible_end) - x0, clear);
        c = e - 1;
        continue;
      }
    }
    const grid::Cell cell = c < stored ? cells[static_cast<std::size_t>(c)] : grid::Cell::blank();
    const std::int64_t n = std::min(cw, pw - x0);
    const bool selected = line_selected && selection->contains(line, static_cast<std::int32_t>(c));
    bool exact = !(row_inside && x0 + cw <= pw) || (rebuild && tainted_[static_cast<std::size_t>(r * vc + c)]);
    PositionMemo& m = memo[c];
    const std::uint64_t tag = images_.epoch() << 1 | (selected ? 1u : 0u);
    if (!exact && m.tag == tag && __builtin_memcmp(&m.cell, &cell, sizeof(grid::Cell)) == 0) {
      if (m.image != nullptr) {
        images_.mark_used(m.image, frame_);
        add_image(x0, m.pixels);
      } else {
        add_fill(x0, n, m.px);
      }
      continue;
    }
    const CellPlan p = plan_cell(cell, selected);
    const CellImage* image = nullptr;
    if (p.draws) {
      const CellImageKey key{p.glyph | (p.deco & kUnderlineRow ? kImageUnderline : 0u) |
                                 (p.deco & kStrikeoutRow ? kImageStrikeout : 0u),
                             p.fg, p.bg};
      const CellImage* entry = find_image(key);
      GlyphShape shape;
      if (entry == nullptr) {
        const Glyph& glyph = glyph_cache_.get(key_of(p.glyph));
        entry = images_.insert(key, glyph, baseline_, frame_);
        // With the image cache full for this frame the cell goes the exact way.
        shape = entry != nullptr ? entry->shape : GlyphShape::of(glyph, cell_width(), cell_height(), baseline_);
        if (entry == nullptr) exact = true;
      } else {
        shape = entry->shape;
      }
      if (shape.kind == GlyphShape::kSpills) {
        exact = true;
        if (!rebuild) taint(x0 + shape.xmin, y0 + shape.top, shape.width, shape.height);
      } else {
        image = entry;
      }
    }
    if (exact) {
      add_fill(x0, n, clear);
      out.exact.push_back({static_cast<std::int32_t>(r), static_cast<std::int32_t>(c), p});
      continue;
    }
    if (image != nullptr) {
      add_image(x0, image->pixels.data());
    } else {
      add_fill(x0, n, p.bg);
    }
    m.cell = cell;
    m.px = p.bg;
    m.tag = images_.epoch() << 1 | (selected ? 1u : 0u);
    m.image = image;
    m.pixels = image != nullptr ? image->pixels.data() : nullptr;
  }
  if (vc * cw < pw) add_fill(vc * cw, pw - vc * cw, clear);
}

// Cells wholly outside the picture matter only for ink they spill into it.
void Renderer::plan_outside(std::int64_t r, std::int64_t first_column, std::int64_t columns,
                            std::span<const grid::Cell> cells,
                            std::int32_t line, const std::optional<grid::SelectionRange>& selection) {
  const std::int64_t cw = cell_width();
  const std::int64_t end = std::min(columns, static_cast<std::int64_t>(cells.size()));
  for (std::int64_t c = first_column; c < end; ++c) {
    const grid::Cell& cell = cells[static_cast<std::size_t>(c)];
    if (is_control_or_space(cell.ch())) continue;
    const CellPlan p = plan_cell(cell, selection && selection->contains(line, static_cast<std::int32_t>(c)));
    const GlyphShape shape = GlyphShape::of(glyph_cache_.get(key_of(p.glyph)), cell_width(), cell_height(), baseline_);
    if (shape.kind != GlyphShape::kSpills) continue;
    if (taint(c * cw + shape.xmin, r * cell_height() + shape.top, shape.width, shape.height)) {
      outside_.push_back({static_cast<std::int32_t>(r), static_cast<std::int32_t>(c), p});
    }
  }
}

// Marks the visible cells under a spilling bitmap; false when none of it
// reaches the picture.
bool Renderer::taint(std::int64_t gx, std::int64_t gy, std::uint32_t width, std::uint32_t height) {
  const std::int64_t cw = cell_width();
  const std::int64_t ch = cell_height();
  const std::int64_t x0 = std::max<std::int64_t>(gx, 0);
  const std::int64_t x1 = std::min<std::int64_t>(gx + width, pixel_width_);
  const std::int64_t y0 = std::max<std::int64_t>(gy, 0);
  const std::int64_t y1 = std::min<std::int64_t>(gy + height, pixel_height_);
  if (x0 >= x1 || y0 >= y1) return false;
  const std::int64_t c1 = std::min(visible_columns_, (x1 - 1) / cw + 1);
  const std::int64_t r1 = std::min(visible_rows_, (y1 - 1) / ch + 1);
  for (std::int64_t r = y0 / ch; r < r1; ++r) {
    row_tainted_[static_cast<std::size_t>(r)] = 1;
    for (std::int64_t c = x0 / cw; c < c1; ++c) tainted_[static_cast<std::size_t>(r * visible_columns_ + c)] = 1;
  }
  return true;
}

void Renderer::write_row(std::int64_t r, std::span<const BandRun> runs, const Pixel* const* sources) {
  const std::int64_t ch = cell_height();
  const std::int64_t pw = pixel_width_;
  const std::int64_t y0 = r * ch;
  const std::int64_t rows = std::min<std::int64_t>(y0 + ch, pixel_height_) - y0;
  write_band({reinterpret_cast<Pixel*>(pixels_.data()) + y0 * pw, static_cast<std::size_t>(pw),
              static_cast<std::uint32_t>(rows), cell_width(), runs, sources},
             avx2_);
}

void Renderer::paint_cell_exact(const CellPlan& p, std::int64_t row, std::int64_t column) {
  const std::int64_t cw = cell_width();
  const std::int64_t ch = cell_height();
  const std::int64_t x0 = column * cw;
  const std::int64_t y0 = row * ch;
  if (p.bg_fill) fill_rect(x0, x0 + cw, y0, y0 + ch, p.bg);
  if (!p.draws) return;
  const Glyph& glyph = glyph_cache_.get(key_of(p.glyph));
  if (glyph.width > 0 && glyph.height > 0) {
    blend_glyph(glyph, x0 + glyph.xmin, y0 + baseline_ - (glyph.ymin + static_cast<std::int64_t>(glyph.height)),
                p.fg);
  }
  if (p.deco & kUnderlineRow) fill_rect(x0, x0 + cw, y0 + ch - 2, y0 + ch - 1, p.fg);
  if (p.deco & kStrikeoutRow) fill_rect(x0, x0 + cw, y0 + ch / 2, y0 + ch / 2 + 1, p.fg);
}

void Renderer::fill_rect(std::int64_t x0, std::int64_t x1, std::int64_t y0, std::int64_t y1, Pixel px) {
  const std::int64_t pw = pixel_width_;
  const std::int64_t total = static_cast<std::int64_t>(pixels_.size() / 4);
  x0 = std::max<std::int64_t>(x0, 0);
  x1 = std::min(x1, pw);
  y0 = std::max<std::int64_t>(y0, 0);
  y1 = std::min<std::int64_t>(y1, pixel_height_);
  if (x0 >= x1) return;
  auto* const buf = reinterpret_cast<Pixel*>(pixels_.data());
  for (std::int64_t y = y0; y < y1; ++y) {
    // Pixels beyond the end of the buffer are skipped.
    const std::int64_t end = std::min(y * pw + x1, total);
    if (end <= y * pw + x0) break;
    fill_pixels(buf + y * pw + x0, static_cast<std::size_t>(end - (y * pw + x0)), px);
  }
}

void Renderer::blend_glyph(const Glyph& glyph, std::int64_t gx, std::int64_t gy, Pixel fg) {
  const std::int64_t pw = pixel_width_;
  const std::int64_t ph = pixel_height_;
  const std::uint64_t total = pixels_.size() / 4;
  for (std::int64_t j = 0; j < glyph.height; ++j) {
    const std::int64_t y = gy + j;
    if (y < 0 || y >= ph) continue;
    const std::uint8_t* coverage = glyph.bitmap.data() + j * glyph.width;
    for (std::int64_t i = 0; i < glyph.width; ++i) {
      const std::int64_t x = gx + i;
      if (x < 0 || x >= pw || coverage[i] == 0) continue;
      const std::uint64_t at = static_cast<std::uint64_t>(y * pw + x);
      if (at >= total) continue;
      blend_pixel(pixels_.data() + at * 4, coverage[i], fg);
    }
  }
}

void Renderer::draw_cursor(const grid::ScreenView& view, std::uint8_t cursor_style) {
  const grid::Point cursor = view.cursor();
  const std::int64_t r = static_cast<std::int64_t>(cursor.line) + view.display_offset();
  if (r < 0 || r >= view.screen_lines()) return;
  const std::int64_t cw = cell_width();
  const std::int64_t ch = cell_height();
  const std::int64_t x0 = static_cast<std::int64_t>(cursor.column) * cw;
  const std::int64_t y0 = r * ch;
  const Pixel px = to_pixel(colors_.cursor_color);
  switch (cursor_style) {
    case kBar: fill_rect(x0, x0 + cursor_thickness(cell_width()), y0, y0 + ch, px); break;
    case kUnderline: fill_rect(x0, x0 + cw, y0 + ch - cursor_thickness(cell_height()), y0 + ch, px); break;
    default: fill_rect(x0, x0 + cw, y0, y0 + ch, px); break;
  }
}

}  // namespace velmo::renderer
