// The blend of a coverage rectangle, eight or four pixels at a time, against
// the per-pixel rule: every background byte, coverage and foreground byte,
// every row width (whole groups, the overlapping last group, the narrow
// rows and strips), runs of empty and full coverage, on the plain and the
// AVX2 path.
#include "renderer/band_writer.hpp"
#include "renderer/blend.hpp"
#include "renderer/coverage_blend.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace velmo::renderer {
namespace {

std::vector<bool> paths() {
  std::vector<bool> p{false};
  if (band_writer_has_avx2()) p.push_back(true);
  return p;
}

// The rule, pixel by pixel, as the straightforward renderer applies it.
void blend_each(std::vector<Pixel>& px, std::size_t stride, const std::vector<std::uint8_t>& coverage,
                std::size_t coverage_stride, std::uint32_t width, std::uint32_t height, Pixel fg) {
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t a = coverage[y * coverage_stride + x];
      if (a != 0) blend_pixel(reinterpret_cast<std::uint8_t*>(&px[y * stride + x]), a, fg);
    }
  }
}

TEST(CoverageBlend, EveryByteCoverageAndForeground) {
  // Row b, column a: background byte b (its complement and a mix in the
  // other channels), coverage a; one pass per foreground byte F.
  std::vector<std::uint8_t> coverage(256 * 256);
  for (std::size_t i = 0; i < coverage.size(); ++i) coverage[i] = static_cast<std::uint8_t>(i % 256);
  std::vector<Pixel> start(256 * 256);
  for (std::uint32_t b = 0; b < 256; ++b) {
    for (std::uint32_t a = 0; a < 256; ++a) {
      start[b * 256 + a] = pack(static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(255 - b),
                                static_cast<std::uint8_t>(b ^ 0x5A));
    }
  }
  for (const bool avx2 : paths()) {
    SCOPED_TRACE(avx2 ? "avx2" : "plain");
    for (std::uint32_t f = 0; f < 256; ++f) {
      const Pixel fg = pack(static_cast<std::uint8_t>(f), static_cast<std::uint8_t>(255 - f),
                            static_cast<std::uint8_t>(f ^ 0xA5));
      std::vector<Pixel> want = start;
      blend_each(want, 256, coverage, 256, 256, 256, fg);
      // Whole rows, then strips narrower than a group.
      for (const std::uint32_t strip : {256u, 3u, 1u}) {
        std::vector<Pixel> got = start;
        for (std::uint32_t x = 0; x < 256; x += strip) {
          blend_coverage({got.data() + x, 256, coverage.data() + x, 256, std::min(strip, 256 - x), 256, fg}, avx2);
        }
        for (std::size_t i = 0; i < got.size(); ++i) {
          ASSERT_EQ(got[i], want[i]) << "strip " << strip << " F " << f << " b " << i / 256 << " a " << i % 256;
        }
      }
    }
  }
}

// The blend that takes a known background instead of reading it: every
// background, coverage and foreground byte again, and every row width.
TEST(CoverageBlend, OnAKnownBackground) {
  std::vector<std::uint8_t> coverage(256);
  for (std::size_t i = 0; i < coverage.size(); ++i) coverage[i] = static_cast<std::uint8_t>(i);
  for (const bool avx2 : paths()) {
    SCOPED_TRACE(avx2 ? "avx2" : "plain");
    for (std::uint32_t f = 0; f < 256; ++f) {
      const Pixel fg = pack(static_cast<std::uint8_t>(f), static_cast<std::uint8_t>(255 - f),
                            static_cast<std::uint8_t>(f ^ 0xA5));
      for (std::uint32_t b = 0; b < 256; ++b) {
        const Pixel bg = pack(static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(255 - b),
                              static_cast<std::uint8_t>(b ^ 0x5A));
        std::vector<Pixel> want(256, bg);
        blend_each(want, 256, coverage, 256, 256, 1, fg);
        std::vector<Pixel> got(256, bg);
        blend_coverage_on({got.data(), 256, coverage.data(), 256, 256, 1, fg}, bg, avx2);
        ASSERT_EQ(got, want) << "F " << f << " b " << b;
      }
    }
    std::mt19937 rng(8);
    for (std::uint32_t width = 1; width <= 40; ++width) {
      for (const std::uint32_t height : {3u, 11u}) {
        SCOPED_TRACE(::testing::Message() << "width " << width << " height " << height);
        std::vector<std::uint8_t> cov(static_cast<std::size_t>(width) * height);
        for (std::uint8_t& a : cov) a = rng() % 3 == 0 ? 0 : static_cast<std::uint8_t>(rng());
        const Pixel bg = pack(static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                              static_cast<std::uint8_t>(rng()));
        const Pixel fg = pack(static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                              static_cast<std::uint8_t>(rng()));
        std::vector<Pixel> want(static_cast<std::size_t>(width + 2) * height, bg);
        blend_each(want, width + 2, cov, width, width, height, fg);
        std::vector<Pixel> got(static_cast<std::size_t>(width + 2) * height, bg);
        blend_coverage_on({got.data(), width + 2, cov.data(), width, width, height, fg}, bg, avx2);
        ASSERT_EQ(got, want);
      }
    }
  }
}

TEST(CoverageBlend, EveryWidthAndRunOfEmptyOrFullCoverage) {
  struct Pattern {
    const char* name;
    int empty;  // percent of coverage 0
    int full;   // percent of coverage 255
    bool runs;  // eight alike at a time, so that whole groups are empty or full
  };
  const Pattern patterns[] = {
      {.name = "mixed", .empty = 30, .full = 20, .runs = false},
      {.name = "all empty", .empty = 100, .full = 0, .runs = false},
      {.name = "all full", .empty = 0, .full = 100, .runs = false},
      {.name = "partial only", .empty = 0, .full = 0, .runs = false},
      {.name = "runs", .empty = 45, .full = 45, .runs = true},
  };
  std::mt19937 rng(5);
  for (const bool avx2 : paths()) {
    for (const Pattern& p : patterns) {
      for (std::uint32_t width = 1; width <= 40; ++width) {
        for (const std::uint32_t height : {1u, 5u, 8u, 9u, 23u}) {
          SCOPED_TRACE(::testing::Message() << (avx2 ? "avx2 " : "plain ") << p.name << " width " << width
                                            << " height " << height);
          const std::size_t stride = width + 7;  // the rectangle inside a larger picture
          const std::size_t coverage_stride = width + 3;
          std::vector<std::uint8_t> coverage(coverage_stride * height);
          for (std::size_t i = 0; i < coverage.size(); ++i) {
            const int roll = static_cast<int>((rng() >> 8) % 100);
            if (p.runs && i % 8 != 0) {
              coverage[i] = coverage[i - 1];
            } else if (roll < p.empty) {
              coverage[i] = 0;
            } else if (roll < p.empty + p.full) {
              coverage[i] = 255;
            } else {
              coverage[i] = static_cast<std::uint8_t>(1 + rng() % 254);
            }
          }
          std::vector<Pixel> start(stride * height);
          for (Pixel& px : start) px = pack(static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                                            static_cast<std::uint8_t>(rng()));
          const Pixel fg = pack(static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                                static_cast<std::uint8_t>(rng()));
          std::vector<Pixel> want = start;
          blend_each(want, stride, coverage, coverage_stride, width, height, fg);
          std::vector<Pixel> got = start;
          blend_coverage({got.data(), stride, coverage.data(), coverage_stride, width, height, fg}, avx2);
          ASSERT_EQ(got, want);
        }
      }
    }
  }
}

}  // namespace
}  // namespace velmo::renderer
