// Terminal sizes as the program on the plain backend reads them.

#include "backend/pty/plain_backend.hpp"
#include "backend/pty/pty_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmo::backend {
namespace {

using namespace velmo::backend::testing;

// The size goes in through the configuration, so the probe's first report shows what was set at
// the start, before any resize.
std::unique_ptr<Backend> start_probe(float font_size, std::uint16_t cols, std::uint16_t rows) {
  BackendConfig config = plain_config(kProbe);
  config.font_size = font_size;
  config.cols = cols;
  config.rows = rows;
  return start_plain(config);
}

// "rows cols xpixel ypixel"
std::string reported_winsize(const std::optional<ProbeReport>& report) {
  // A missing report becomes text, so the comparison fails with a readable message instead of
  // reading an empty optional.
  return report ? report->fields.at("winsize") : "no report";
}

TEST(PlainWindowSize, StartSizeUsesTheFontDerivedCell) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Row {
    float font_size;
    std::uint16_t cols;
    std::uint16_t rows;
    std::string expected;
  };
  // Pixel sizes are the grid times the cell: 80 x 9 = 720 and 24 x 22 = 528. Zero, negative and
  // NaN fonts give a cell of 0. For infinity, 80 x 65535 = 5242800, whose low 16 bits are 65456.
  // The last row has one cell, so its saturated 65535 does not wrap.
  const Row rows[] = {
      {.font_size = 16.0f, .cols = 80, .rows = 24, .expected = "24 80 720 528"},  // 9 x 22 cell
      {.font_size = 10.0f, .cols = 80, .rows = 24, .expected = "24 80 480 336"},  // 6 x 14
      {.font_size = 12.0f, .cols = 100, .rows = 30, .expected = "30 100 700 480"},  // 7 x 16
      {.font_size = 0.0f, .cols = 80, .rows = 24, .expected = "24 80 0 0"},
      {.font_size = -16.0f, .cols = 80, .rows = 24, .expected = "24 80 0 0"},
      {.font_size = kNaN, .cols = 80, .rows = 24, .expected = "24 80 0 0"},
      // A 65535 x 65535 cell: pixel sizes keep their low 16 bits.
      {.font_size = kInf, .cols = 80, .rows = 24, .expected = "24 80 65456 65512"},
      {.font_size = 1e6f, .cols = 1, .rows = 1, .expected = "1 1 65535 65535"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "font " << row.font_size << ", " << row.cols << "x" << row.rows);
    auto backend = start_probe(row.font_size, row.cols, row.rows);
    ASSERT_TRUE(backend);
    EXPECT_EQ(reported_winsize(next_probe_report(*backend)), row.expected);
  }
}

TEST(PlainWindowSize, ResizeUsesTheFixedEightBySixteenCell) {
  auto backend = start_probe(16.0f, 80, 24);
  ASSERT_TRUE(backend);
  // Besides checking the 9 x 22 start cell, this consumes the first report, so the loop below
  // reads only the ones it asks for.
  ASSERT_EQ(reported_winsize(next_probe_report(*backend)), "24 80 720 528");

  struct Row {
    std::uint16_t cols;
    std::uint16_t rows;
    std::string expected;
  };
  // The first row keeps the grid yet changes the pixels: 80 x 8 = 640 and 24 x 16 = 384. In the
  // last, 65535 x 8 = 524280 and 65535 x 16 = 1048560 keep their low 16 bits, 65528 and 65520.
  const Row rows[] = {
      {.cols = 80, .rows = 24, .expected = "24 80 640 384"},
      {.cols = 100, .rows = 30, .expected = "30 100 800 480"},
      {.cols = 1, .rows = 1, .expected = "1 1 8 16"},
      {.cols = 65535, .rows = 65535, .expected = "65535 65535 65528 65520"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.cols << "x" << row.rows);
    EXPECT_TRUE(backend->resize(row.cols, row.rows).has_value());
    // The probe reads the size when it builds a report, so the request must follow the resize.
    ASSERT_TRUE(write_text(*backend, "r"));
    EXPECT_EQ(reported_winsize(next_probe_report(*backend)), row.expected);
  }
}

TEST(PlainWindowSize, CellSaturation) {
  struct Row {
    float pixels;
    std::uint16_t expected;
  };
  // Fractions are cut off, not rounded: 9.6 gives 9. Converting NaN or an out-of-range float
  // straight to an integer is undefined in C++, so these rows pin the results 0 and 65535.
  const Row rows[] = {
      {.pixels = 0.0f, .expected = 0},
      {.pixels = -0.0f, .expected = 0},
      {.pixels = -1.5f, .expected = 0},
      {.pixels = std::numeric_limits<float>::quiet_NaN(), .expected = 0},
      {.pixels = 0.99f, .expected = 0},
      {.pixels = 9.6f, .expected = 9},
      {.pixels = 65534.9f, .expected = 65534},
      {.pixels = 65535.0f, .expected = 65535},
      {.pixels = 70000.0f, .expected = 65535},
      {.pixels = std::numeric_limits<float>::infinity(), .expected = 65535},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pixels);
    EXPECT_EQ(saturate_to_u16(row.pixels), row.expected);
  }
}

TEST(PlainWindowSize, FontSizeSixteenGivesNineByTwentyTwoCells) {
  BackendConfig config;
  config.font_size = 16.0f;
  config.cols = 80;
  config.rows = 24;
  // Computes the size without starting a program, so a wrong cell shows up here apart from any
  // terminal trouble.
  const PtyWindowSize size = start_window_size(config);
  EXPECT_EQ(size.cell_width, 9);
  EXPECT_EQ(size.cell_height, 22);
  EXPECT_EQ(size.cols, 80);
  EXPECT_EQ(size.rows, 24);
}

}  // namespace
}  // namespace velmo::backend
