// The frame painter's rows: band runs and exact cells for each row, and the
// composites of cells under their neighbours' ink.
#include "renderer/cell_keys.hpp"
#include "renderer/emit_cell.hpp"
#include "renderer/coverage_blend.hpp"
#include "renderer/frame_painter.hpp"
#include "renderer/pixel_ops.hpp"

#include <algorithm>
#include <cstring>

namespace velmo::renderer {

using glyph_cache::Glyph;

// The cell's painting in a picture that serves this frame only, for a cell
// whose key has no image (yet); the same picture when the row is emitted a
// second time. Null when this frame's pictures are all taken.
const CellImage* FramePainter::unkept_image(const PositionMemo& m, std::int64_t tile) {
  SourceRef& made = unkept_of_[static_cast<std::size_t>(tile)];
  if (made.image != nullptr && made.image->serial == made.serial && made.image->frame == frame_) return made.image;
  if (unkept_used_ == unkept_.size()) return nullptr;
  CellImage& image = unkept_[unkept_used_++];
  image.pixels.resize(static_cast<std::size_t>(cell_width_) * cell_height_);  // the first use of each takes its room
  paint_cell_image(image, image_key(m.plan), glyphs_->get(key_of(m.plan.glyph)), baseline_, cell_width_,
                   cell_height_, avx2_);
  image.frame = frame_;
  image.serial = ++unkept_serial_;
  made = {&image, image.serial};
  return &image;
}

// A row again, now that every row is planned, for cells that take a
// composite of their neighbours' ink.
void FramePainter::emit_row(std::int64_t r) {
  const std::int64_t cw = cell_width_;
  const std::int64_t ch = cell_height_;
  const std::int64_t pw = canvas_.width;
  const std::int64_t vc = visible_columns_;
  const bool row_inside = r * ch + ch <= static_cast<std::int64_t>(canvas_.height);
  RowSpan& span = spans_[static_cast<std::size_t>(r)];
  span.runs_begin = static_cast<std::uint32_t>(lists_.runs.size());
  span.exact_begin = static_cast<std::uint32_t>(lists_.exact.size());
  std::uint8_t wants = 0;
  RunBuilder out(lists_, solids_, cell_width_, frame_);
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
        out.image(x0, image);
        if (!blank[c] && memo[c].plan.draws && memo[c].shape.kind == GlyphShape::kSpills) {
          lists_.exact.push_back(
              {static_cast<std::int32_t>(r), static_cast<std::int32_t>(c), memo[c].plan, memo[c].shape, ExactCell::kSpill});
        }
        continue;
      }
      wants |= kWantsComposite;
    }
    if (blank[c]) {
      // The stretch of blanks up to the next cell that takes a composite.
      std::int64_t e = c + 1;
      while (e < vc && blank[e] && composable(e) == 0) ++e;
      out.fill(x0, std::min(e * cw, pw) - x0, clear_);
      c = e - 1;
      continue;
    }
    emit_cell(out, memo[c], marks[c], r, c, row_inside, wants);
  }
  if (vc * cw < pw) out.fill(vc * cw, pw - vc * cw, clear_);
  span.runs_end = static_cast<std::uint32_t>(lists_.runs.size());
  span.exact_end = static_cast<std::uint32_t>(lists_.exact.size());
  wants_[static_cast<std::size_t>(r)] = wants;
}

// The composite for the cell at (row, column) with ink from `neighbours`:
// remembered from the last frame, cached or made; null when the cache is
// all in use by this frame.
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
    key.ink[static_cast<std::size_t>(n)] =
        spill_ink_[static_cast<std::size_t>((r + CompositeKey::row_of(n)) * vc + c + CompositeKey::column_of(n))];
  }
  // Screens without such ink never need the room for these.
  if (composite_memo_.size() < marks_.size()) composite_memo_.resize(marks_.size());
  CompositeMemo& memo = composite_memo_[tile];
  if (memo.image != nullptr && memo.image->serial == memo.serial && memo.key == key) {
    composites_.mark_used(memo.image, frame_);
    return memo.image;
  }
  const CellImage* image = composites_.find(key, frame_);
  if (image == nullptr) {
    CellImage* made = composites_.make(key, frame_);
    if (made != nullptr) {
      paint_composite(*made, key, own);
      made->look = {Look::kComposite, static_cast<Pixel>(made->serial), static_cast<Pixel>(made->serial >> 32)};
    }
    image = made;
  }
  memo.key = key;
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

// Whether some cell of the row could take a composite of its neighbours' ink.
bool FramePainter::composable_row(std::int64_t r) const {
  const std::int64_t cw = cell_width_;
  const std::int64_t vc = visible_columns_;
  if (r * cell_height_ + cell_height_ > static_cast<std::int64_t>(canvas_.height)) return false;
  const TileMarks* const marks = marks_.data() + r * vc;
  for (std::int64_t c = 0; c < vc && c * cw + cw <= static_cast<std::int64_t>(canvas_.width); ++c) {
    if (!marks[c].distant && (marks[c].filled ? marks[c].incoming & 0xF0 : marks[c].incoming) != 0) return true;
  }
  return false;
}

void FramePainter::write_row(std::int64_t r, const RowSpan& span) {
  const std::int64_t ch = cell_height_;
  const std::int64_t pw = canvas_.width;
  const std::int64_t y0 = r * ch;
  const std::int64_t rows = std::min<std::int64_t>(y0 + ch, canvas_.height) - y0;
  write_band({canvas_.pixels() + y0 * pw, static_cast<std::size_t>(pw), static_cast<std::uint32_t>(rows),
              cell_width_, changed_runs(r, lists_.runs.subspan(span.runs_begin, span.runs_end)),
              lists_.sources.span().data()},
             avx2_);
}

// The pieces of a row's runs that change the picture. A cell keeps its
// pixels when it gets the same look as in the last frame and nothing else
// landed on it then (the last pass and the cursor note what they paint).
// Notes what each cell gets for the next frame.
std::span<const BandRun> FramePainter::changed_runs(std::int64_t r, std::span<const BandRun> runs) {
  const std::int64_t cw = cell_width_;
  const std::int64_t vc = visible_columns_;
  if (cw == 0) return runs;
  Look* const written = written_.data() + r * vc;
  std::uint8_t* const settled = settled_.data() + r * vc;
  changed_.clear();
  bool kept_any = false;
  for (const BandRun& run : runs) {
    const bool fill = run.first == BandRun::kFill;
    const std::int64_t x = run.x;
    const std::int64_t end = fill ? x + run.n : x + static_cast<std::int64_t>(run.n) * cw;
    const std::int64_t c0 = x / cw;
    const std::int64_t c1 = std::min(vc, (end + cw - 1) / cw);
    if (c0 >= vc || x % cw != 0) {
      // Beyond the grid, or not on cell bounds: written whole.
      for (std::int64_t c = c0; c < c1; ++c) settled[c] = 0;
      changed_.push_back(run);
      continue;
    }
    // Appends the piece of the run over cells [from, to).
    const auto piece = [&](std::int64_t from, std::int64_t to) {
      const std::int64_t px0 = from * cw;
      const std::int64_t px1 = std::min(to * cw, end);
      if (fill) {
        changed_.push_back({static_cast<std::uint32_t>(px0), static_cast<std::uint32_t>(px1 - px0), run.px, BandRun::kFill});
      } else {
        changed_.push_back({static_cast<std::uint32_t>(px0), static_cast<std::uint32_t>(to - from), 0,
                            run.first + static_cast<std::uint32_t>(from - c0)});
      }
    };
    std::int64_t open = -1;
    for (std::int64_t c = c0; c < c1; ++c) {
      const SourceRef* ref = fill ? nullptr : &lists_.refs[run.first + static_cast<std::uint32_t>(c - c0)];
      // The band writes the cell's look; the rest of the frame may add to it.
      const Look now = ref == nullptr ? Look{0, 0, run.px} : ref->image == &kept_ ? written[c] : ref->look;
      const bool keep = same_grid_ && settled[c] && now.glyph != Look::kNone && written[c] == now;
      written[c] = now;
      settled[c] = 1;
      if (keep) {
        if (open >= 0) piece(open, c);
        open = -1;
        kept_any = true;
      } else if (open < 0) {
        open = c;
      }
    }
    if (open >= 0) piece(open, c1);
    if (end > c1 * cw) {
      // A fill that runs on past the grid.
      changed_.push_back({static_cast<std::uint32_t>(c1 * cw), static_cast<std::uint32_t>(end - c1 * cw), run.px,
                          BandRun::kFill});
    }
  }
  return kept_any ? changed_.span() : runs;
}

}  // namespace velmo::renderer
