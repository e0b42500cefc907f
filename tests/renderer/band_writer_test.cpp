// The band writer's plain and AVX2 copy paths against a pixel-by-pixel
// copy, for every cell width, so that a CPU without AVX2 gets the same bytes.
#include "renderer/band_writer.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace velmo::renderer {
namespace {

// With rows below cell_height only the top of each cell image is copied, and the pixel rows
// beneath must stay as they were.
struct Layout {
  std::uint32_t cell_width;
  std::uint32_t cell_height;
  std::uint32_t rows;  // pixel rows written, at most cell_height
};

// Cells 0, 1 and 3 to 5 are images, cell 2 and the tail are fills.
std::vector<Pixel> written(const Layout& l, bool avx2) {
  const std::uint32_t cells = 8;
  // The runs cover 8 * cell_width + 1 pixels of each row, so the last two keep their starting
  // value and show a write that runs too far right.
  const std::size_t stride = static_cast<std::size_t>(cells) * l.cell_width + 3;
  // Two spare rows, one above the band and at least one below, catch writes outside it in the same
  // way.
  std::vector<Pixel> picture(stride * (l.cell_height + 2), 0x01020304u);
  std::vector<std::vector<Pixel>> images(5);
  std::vector<const Pixel*> sources;
  for (std::size_t i = 0; i < images.size(); ++i) {
    images[i].resize(static_cast<std::size_t>(l.cell_width) * l.cell_height);
    // Each pixel holds its image number in the top byte and its offset below, so a mismatch tells
    // which source pixel was copied.
    for (std::size_t p = 0; p < images[i].size(); ++p) images[i][p] = static_cast<Pixel>(i << 24 | p);
    sources.push_back(images[i].data());
  }
  const std::uint32_t cw = l.cell_width;
  // For images n counts cells and first indexes sources; for fills n counts pixels. At cell width
  // 10 the last fill starts at 60 and covers 21 pixels, up to 80.
  const std::vector<BandRun> runs = {
      {.x = 0, .n = 2, .px = 0, .first = 0},
      {.x = 2 * cw, .n = cw, .px = 0xFF0000AAu, .first = BandRun::kFill},
      {.x = 3 * cw, .n = 3, .px = 0, .first = 2},
      {.x = 6 * cw, .n = 2 * cw + 1, .px = 0xFF00BB00u, .first = BandRun::kFill},
  };
  write_band({picture.data() + stride, stride, l.rows, cw, runs, sources.data()}, avx2);
  return picture;
}

std::vector<Pixel> expected(const Layout& l) {
  const std::uint32_t cells = 8;
  const std::size_t stride = static_cast<std::size_t>(cells) * l.cell_width + 3;
  std::vector<Pixel> picture(stride * (l.cell_height + 2), 0x01020304u);
  const std::uint32_t cw = l.cell_width;
  // Has to agree with the runs in written(); -1 marks a fill.
  const int image_of_cell[8] = {0, 1, -1, 2, 3, 4, -1, -1};
  for (std::uint32_t y = 0; y < l.rows; ++y) {
    Pixel* row = picture.data() + stride * (y + 1);
    for (std::uint32_t c = 0; c < cells; ++c) {
      for (std::uint32_t x = 0; x < cw; ++x) {
        const int image = image_of_cell[c];
        row[c * cw + x] = image >= 0 ? static_cast<Pixel>(static_cast<std::uint32_t>(image) << 24 | (y * cw + x))
                          : c == 2   ? 0xFF0000AAu
                                     : 0xFF00BB00u;
      }
    }
    row[cells * cw] = 0xFF00BB00u;
  }
  return picture;
}

// Going through the widths one by one covers those that leave a remainder after whole vectors. The
// second layout writes 3 of 6 rows.
TEST(BandWriter, BothPathsCopyExactly) {
  for (std::uint32_t cw = 1; cw <= 20; ++cw) {
    for (const Layout l : {Layout{.cell_width = cw, .cell_height = 5, .rows = 5},
                           Layout{.cell_width = cw, .cell_height = 6, .rows = 3}}) {
      SCOPED_TRACE(::testing::Message() << "cell width " << l.cell_width << ", rows " << l.rows);
      const auto want = expected(l);
      EXPECT_EQ(written(l, false), want);
      // Running AVX2 instructions on a CPU without them would end the process.
      if (band_writer_has_avx2()) {
        EXPECT_EQ(written(l, true), want);
      }
    }
  }
}

}  // namespace
}  // namespace velmo::renderer
