#pragma once
// The glyph blend over a rectangle of pixels, eight pixels at a time: each
// channel b becomes b x (1 - A) + A x F in single precision, A = coverage /
// 255, truncated; the same operations in the same order as the per-pixel
// rule, so the bytes are the same. Coverage 0 leaves a pixel as it is and
// 255 gives the foreground itself, so runs of eight such bytes are skipped
// or filled without arithmetic (solid glyphs such as blocks and lines).

#include "renderer/color.hpp"

#include <cstddef>
#include <cstdint>

namespace velmo::renderer {

struct CoverageBlend {
  Pixel* dst;                   // top left pixel of the rectangle
  std::size_t dst_stride;       // pixels per row of the destination
  const std::uint8_t* coverage;  // coverage of the top left pixel
  std::size_t coverage_stride;  // bytes per bitmap row
  std::uint32_t width;
  std::uint32_t height;
  Pixel fg;
};

// Every destination pixel must be opaque: pixels under zero coverage may be
// written back unchanged with alpha 255.
void blend_coverage(const CoverageBlend& blend, bool avx2);

// The same where every destination pixel is `under` (opaque), which is then
// taken as it is instead of being read.
void blend_coverage_on(const CoverageBlend& blend, Pixel under, bool avx2);

}  // namespace velmo::renderer
