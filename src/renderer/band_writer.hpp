#pragma once
// Writes one band of cell rows (a cell's height of pixel rows) from a list
// of runs: fills of one colour, and stretches of pre-blended cell images,
// each copied whole, top to bottom, run after run.

#include "renderer/color.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace velmo::renderer {

struct BandRun {
  static constexpr std::uint32_t kFill = UINT32_MAX;
  std::uint32_t x;      // first pixel column
  std::uint32_t n;      // a fill: pixels; images: cells
  Pixel px;             // fill colour
  std::uint32_t first;  // images: index of the first source; kFill for a fill
};

struct Band {
  Pixel* top;                   // first pixel of the band's first row
  std::size_t stride;           // pixels per picture row
  std::uint32_t rows;           // pixel rows to write
  std::uint32_t cell_width;
  std::span<const BandRun> runs;
  const Pixel* const* sources;  // full-height cell images, cell_width pixels a row
};

// Whether this CPU takes the AVX2 copy path.
bool band_writer_has_avx2();

void write_band(const Band& band, bool avx2);

}  // namespace velmo::renderer
