#pragma once
// Builds one row's band runs: fills of one colour and stretches of cell
// pictures. Pictures lie side by side, so a stretch of them is one run; a
// fill of a few cells between pictures becomes pictures of its colour,
// since copying them costs less than a run more in every pixel row.

#include "renderer/band_writer.hpp"
#include "renderer/frame_plan.hpp"
#include "renderer/image_cache.hpp"
#include "renderer/scratch_list.hpp"
#include "renderer/solid_images.hpp"

#include <cstddef>
#include <cstdint>

namespace velmo::renderer {

struct RowLists {
  ScratchList<BandRun> runs;
  ScratchList<const Pixel*> sources;
  ScratchList<SourceRef> refs;  // the picture behind each source, for a later frame to check
  ScratchList<ExactCell> exact;

  void clear() {
    runs.clear();
    sources.clear();
    refs.clear();
    exact.clear();
  }
  // Room for as much as `other` holds room for.
  void reserve_like(const RowLists& other) {
    runs.reserve(other.runs.capacity());
    sources.reserve(other.sources.capacity());
    refs.reserve(other.refs.capacity());
    exact.reserve(other.exact.capacity());
  }
};

class RunBuilder {
 public:
  // Fills of up to this many cells between pictures are copied as pictures.
  static constexpr std::uint32_t kSolidCells = 3;

  RunBuilder(RowLists& lists, SolidImages& solids, std::uint32_t cell_width, std::uint64_t frame)
      : lists_(lists), solids_(solids), cell_width_(cell_width), frame_(frame), row_begin_(lists.runs.size()) {}

  [[gnu::always_inline]] void fill(std::int64_t x, std::int64_t n, Pixel px) {
    ScratchList<BandRun>& runs = lists_.runs;
    if (runs.size() > row_begin_ && runs.back().first == BandRun::kFill && runs.back().px == px) {
      runs.back().n += static_cast<std::uint32_t>(n);
    } else {
      runs.push_back({static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(n), px, BandRun::kFill});
    }
  }

  [[gnu::always_inline]] void image(std::int64_t x, const CellImage* image) {
    ScratchList<BandRun>& runs = lists_.runs;
    if (runs.size() > row_begin_) {
      BandRun& last = runs.back();
      if (last.first == BandRun::kFill && last.n <= kSolidCells * cell_width_ && last.n % cell_width_ == 0) {
        if (const CellImage* solid = solids_.get(last.px, frame_)) {
          const std::uint32_t cells = last.n / cell_width_;
          if (runs.size() > row_begin_ + 1 && runs[runs.size() - 2].first != BandRun::kFill) {
            runs.pop_back();
            runs.back().n += cells;
          } else {
            last.n = cells;
            last.first = static_cast<std::uint32_t>(lists_.sources.size());
          }
          for (std::uint32_t k = 0; k < cells; ++k) add_source(solid);
        }
      }
    }
    if (runs.size() > row_begin_ && runs.back().first != BandRun::kFill) {
      ++runs.back().n;
    } else {
      runs.push_back({static_cast<std::uint32_t>(x), 1, 0, static_cast<std::uint32_t>(lists_.sources.size())});
    }
    add_source(image);
  }

 private:
  [[gnu::always_inline]] void add_source(const CellImage* image) {
    lists_.sources.push_back(image->pixels.data());
    lists_.refs.push_back({image, image->serial, image->look});
  }

  RowLists& lists_;
  SolidImages& solids_;
  std::uint32_t cell_width_;
  std::uint64_t frame_;
  std::size_t row_begin_;
};

}  // namespace velmo::renderer
