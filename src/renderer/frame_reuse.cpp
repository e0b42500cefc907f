// Rows the last frame's plan still serves: a row whose cells, and those of
// the rows next to it, are those of a row of the last frame (the same row,
// or another one when the text has scrolled) takes that row's plan, once it
// turns out to receive the same ink from other cells.
#include "renderer/frame_painter.hpp"

#include <algorithm>
#include <cstring>

namespace velmo::renderer {

namespace {

// A hash of some cells spread over the row, to find rows that may be alike;
// whether they are is then compared cell by cell.
std::uint64_t hash_cells(const grid::Cell* cells, std::size_t n) {
  constexpr std::size_t kSamples = 16;
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  const std::size_t step = std::max<std::size_t>(1, n / kSamples);
  for (std::size_t i = 0; i < n; i += step) {
    std::uint32_t w[3];
    std::memcpy(w, cells + i, sizeof w);
    h = (h ^ (static_cast<std::uint64_t>(w[0]) << 32 | w[1])) * 0x100000001B3ull;
    h = (h ^ w[2]) * 0xC2B2AE3D27D4EB4Full;
  }
  return h ^ (h >> 29);
}

std::uint64_t mix(std::uint64_t a, std::uint64_t b) { return (a ^ (b + 0x9E3779B97F4A7C15ull + (a << 6) + (a >> 2))) * 0xFF51AFD7ED558CCDull; }

}  // namespace

// Takes note of the row's visible cells as the view shows them and of
// whether they are those the row showed in the last frame. A row in the
// selection matches no other.
void FramePainter::note_row(std::int64_t r, std::span<const grid::Cell> cells, bool selected) {
  const std::int64_t vc = visible_columns_;
  const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(static_cast<std::int64_t>(cells.size()), vc));
  const auto ri = static_cast<std::size_t>(r);
  line_cells_[ri] = cells.first(n);
  line_length_[ri] = selected ? ~0u : n;
  line_hash_[ri] = 0;  // not worked out yet
  same_place_[ri] = same_grid_ && r < kept_rows_ && line_length_[ri] != ~0u && kept_length_[ri] == n &&
                    (n == 0 || std::memcmp(static_cast<const void*>(kept_cells_.data() + r * vc), cells.data(),
                                           n * sizeof(grid::Cell)) == 0);
}

// Keeps this frame's rows for the next: only those that changed are copied.
void FramePainter::keep_rows() {
  const std::int64_t vc = visible_columns_;
  for (std::int64_t r = 0; r < tracked_rows_; ++r) {
    const auto ri = static_cast<std::size_t>(r);
    if (same_place_[ri]) continue;
    std::copy(line_cells_[ri].begin(), line_cells_[ri].end(), kept_cells_.data() + r * vc);
    kept_length_[ri] = line_length_[ri];
    kept_hash_[ri] = 0;
  }
  kept_rows_ = tracked_rows_;
}

// A hash of what a row shows now, or showed in the last frame, worked out
// when first needed.
std::uint64_t FramePainter::row_hash(std::int64_t r, bool last) {
  const auto ri = static_cast<std::size_t>(r);
  std::uint64_t& h = last ? kept_hash_[ri] : line_hash_[ri];
  if (h == 0) {
    const std::uint32_t n = last ? kept_length_[ri] : line_length_[ri];
    const grid::Cell* cells = last ? kept_cells_.data() + r * visible_columns_ : line_cells_[ri].data();
    h = hash_cells(cells, n == ~0u ? 0 : n) | 1u;
  }
  return h;
}

// The hash of a row with the rows next to it (none beyond the screen).
std::uint64_t FramePainter::triple_hash(std::int64_t r, bool last) {
  const std::int64_t tracked = last ? kept_rows_ : tracked_rows_;
  const auto hash_of = [&](std::int64_t row) { return row < 0 || row >= tracked ? 1 : row_hash(row, last); };
  return mix(mix(hash_of(r - 1), hash_of(r)), hash_of(r + 1)) | 1u;
}

// A table of the last frame's visible rows by the hashes of each with its
// neighbours; the first of rows alike stands for them all.
void FramePainter::index_last_rows() {
  triples_ready_ = true;
  std::size_t size = 16;
  while (size < 2 * static_cast<std::size_t>(visible_rows_)) size *= 2;
  triples_.assign(size, Triple{});
  for (std::int64_t l = 0; l < visible_rows_ && l < kept_rows_; ++l) {
    if (kept_length_[static_cast<std::size_t>(l)] == ~0u) continue;
    const std::uint64_t key = triple_hash(l, true);
    for (std::size_t i = key & (size - 1);; i = (i + 1) & (size - 1)) {
      if (triples_[i].row < 0) {
        triples_[i] = {key, static_cast<std::int32_t>(l)};
        break;
      }
      if (triples_[i].key == key) break;
    }
  }
}

// Whether row `r` now shows what row `last` showed in the last frame; rows
// beyond the screen count as alike.
bool FramePainter::same_as_last(std::int64_t r, std::int64_t last) const {
  const bool gone = r < 0 || r >= tracked_rows_;
  const bool gone_last = last < 0 || last >= kept_rows_;
  if (gone || gone_last) return gone && gone_last;
  const auto ri = static_cast<std::size_t>(r);
  if (r == last) return same_place_[ri] != 0;
  const std::uint32_t n = line_length_[ri];
  if (n == ~0u || n != kept_length_[static_cast<std::size_t>(last)]) return false;
  return n == 0 || std::memcmp(static_cast<const void*>(line_cells_[ri].data()),
                               kept_cells_.data() + last * visible_columns_, n * sizeof(grid::Cell)) == 0;
}

// Whether the row's cells and those of the rows next to it are those of the
// last frame at the same place.
bool FramePainter::stays(std::int64_t r) const {
  return same_grid_ && same_as_last(r - 1, r - 1) && same_as_last(r, r) && same_as_last(r + 1, r + 1);
}

// The row of the last frame whose plan the row may take, or -1: the same
// row when it stays, else a row that showed the same cells between the same
// neighbours. Its pictures are still the same (they are kept for this frame
// from here on).
std::int64_t FramePainter::source_row(std::int64_t r) {
  if (!same_grid_) return -1;
  std::int64_t from = -1;
  if (stays(r)) {
    from = r;
  } else if (line_length_[static_cast<std::size_t>(r)] != ~0u) {
    // A row of the last frame between the same neighbours: looked up by
    // the hashes of the three rows, then compared.
    if (!triples_ready_) index_last_rows();
    const std::uint64_t key = triple_hash(r, false);
    for (std::size_t i = key & (triples_.size() - 1);; i = (i + 1) & (triples_.size() - 1)) {
      const Triple& t = triples_[i];
      if (t.row < 0) break;
      if (t.key != key) continue;
      if (same_as_last(r, t.row) && same_as_last(r - 1, t.row - 1) && same_as_last(r + 1, t.row + 1)) from = t.row;
      break;
    }
  }
  // In place the plan must lack nothing, so that the row gets what it
  // lacks; moved, it may lack what a row that moves goes without anyway.
  if (from < 0) return -1;
  const std::uint8_t wants = last_wants_[static_cast<std::size_t>(from)];
  if (from == r ? wants != 0 : (wants & kHoldsUnkept) != 0) return -1;
  const RowSpan& span = last_spans_[static_cast<std::size_t>(from)];
  for (std::uint32_t i = span.runs_begin; i < span.runs_end; ++i) {
    const BandRun& run = last_lists_.runs[i];
    if (run.first == BandRun::kFill) continue;
    for (std::uint32_t k = run.first; k < run.first + run.n; ++k) {
      const SourceRef& ref = last_lists_.refs[k];
      if (ref.image->serial != ref.serial) return -1;
      const_cast<CellImage*>(ref.image)->frame = frame_;
    }
  }
  return from;
}

// Takes the plan that row `from` had in the last frame for row `r`, when
// `r` receives the same ink from other cells as `from` did then; false
// otherwise.
bool FramePainter::take_last_row(std::int64_t r, std::int64_t from) {
  const std::int64_t vc = visible_columns_;
  const auto ri = static_cast<std::size_t>(r);
  const auto fi = static_cast<std::size_t>(from);
  TileMarks* const marks = marks_.data() + r * vc;
  const TileMarks* const last = last_marks_.data() + from * vc;
  if (inked_rows_[ri] || last_inked_rows_[fi]) {
    for (std::int64_t c = 0; c < vc; ++c) {
      if (marks[c].tainted != last[c].tainted || marks[c].incoming != last[c].incoming ||
          marks[c].distant != last[c].distant) {
        return false;
      }
    }
  }
  // The same ink received, so the row's marks are those of then.
  std::copy_n(last, vc, marks);
  // A row in place keeps what its cells' pixels were; moved, they are new.
  if (from != r) std::fill_n(pure_.data() + r * vc, vc, std::uint8_t{0});
  const RowSpan& span = last_spans_[fi];
  RowSpan& to = spans_[ri];
  // The row's sources lie together, in the order of its image runs.
  std::uint32_t first = UINT32_MAX, end = 0;
  for (std::uint32_t i = span.runs_begin; i < span.runs_end; ++i) {
    const BandRun& run = last_lists_.runs[i];
    if (run.first == BandRun::kFill) continue;
    first = std::min(first, run.first);
    end = std::max(end, run.first + run.n);
  }
  const auto base = static_cast<std::uint32_t>(lists_.sources.size());
  if (first < end) {
    lists_.sources.append(last_lists_.sources.subspan(first, end));
    lists_.refs.append(last_lists_.refs.subspan(first, end));
  }
  to.runs_begin = static_cast<std::uint32_t>(lists_.runs.size());
  lists_.runs.append(last_lists_.runs.subspan(span.runs_begin, span.runs_end));
  to.runs_end = static_cast<std::uint32_t>(lists_.runs.size());
  for (std::uint32_t i = to.runs_begin; i < to.runs_end; ++i) {
    if (lists_.runs[i].first != BandRun::kFill) lists_.runs[i].first = lists_.runs[i].first - first + base;
  }
  to.exact_begin = static_cast<std::uint32_t>(lists_.exact.size());
  lists_.exact.append(last_lists_.exact.subspan(span.exact_begin, span.exact_end));
  to.exact_end = static_cast<std::uint32_t>(lists_.exact.size());
  for (std::uint32_t i = to.exact_begin; i < to.exact_end; ++i) lists_.exact[i].row = static_cast<std::int32_t>(r);
  wants_[ri] = last_wants_[fi];
  return true;
}

}  // namespace velmo::renderer
