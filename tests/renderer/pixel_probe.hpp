/*
 * Fetches single pixels from the renderer's output and checks whole rectangles against one colour,
 * with the default colours at hand as bytes.
 */
#pragma once
// Reading pixels back out of a renderer in tests.

#include "renderer/renderer.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>

namespace velmo::test {

// Alpha takes part in the comparison, so an expected colour has to state it.
struct Rgb8 {
  std::uint8_t r, g, b, a;
  bool operator==(const Rgb8&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const Rgb8& p) {
    return os << '(' << int(p.r) << ", " << int(p.g) << ", " << int(p.b) << ", " << int(p.a) << ')';
  }
};

inline Rgb8 pixel_at(const renderer::Renderer& r, std::uint32_t x, std::uint32_t y) {
  const auto px = r.pixels();
  // Four bytes per pixel, row after row. Nothing checks x and y, so they must lie inside the
  // surface.
  const std::size_t at = (static_cast<std::size_t>(y) * r.pixel_width() + x) * 4;
  return {px[at], px[at + 1], px[at + 2], px[at + 3]};
}

// Channel bytes are truncated, not rounded: 0.9 gives 229.
inline constexpr Rgb8 kBackground{25, 25, 30, 255};
inline constexpr Rgb8 kForeground{229, 229, 229, 255};
inline constexpr Rgb8 kCursor{0, 255, 127, 255};
inline constexpr Rgb8 kSelection{102, 153, 229, 255};

// Every pixel of [x0, x1) x [y0, y1) equals `want`.
inline ::testing::AssertionResult rect_is(const renderer::Renderer& r, std::uint32_t x0, std::uint32_t x1,
                                          std::uint32_t y0, std::uint32_t y1, Rgb8 want) {
  // Stops at the first wrong pixel; an empty rectangle succeeds.
  for (std::uint32_t y = y0; y < y1; ++y) {
    for (std::uint32_t x = x0; x < x1; ++x) {
      if (pixel_at(r, x, y) != want) {
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << pixel_at(r, x, y)
                                             << ", want " << want;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace velmo::test
