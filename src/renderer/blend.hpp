#pragma once
// The exact per-pixel glyph blend, shared by the per-cell path and the
// pre-blended cell images so that both give the same bytes.

#include "renderer/color.hpp"

#include <cstdint>

namespace velmo::renderer {

// One channel: b x (1 - A) + A x F in single precision, A = coverage / 255,
// clamped to 0..255 and truncated.
[[gnu::always_inline]] inline std::uint8_t blend_channel(std::uint8_t b, float A, float F) {
  float v = static_cast<float>(b) * (1.0f - A) + A * F;
  if (!(v > 0.0f)) return 0;
  if (v > 255.0f) v = 255.0f;
  return static_cast<std::uint8_t>(v);
}

// Blends coverage `a` (not 0) of foreground `fg` onto the pixel bytes at `p`
// and makes it opaque.
[[gnu::always_inline]] inline void blend_pixel(std::uint8_t* p, std::uint8_t a, Pixel fg) {
  const float A = static_cast<float>(a) / 255.0f;
  p[0] = blend_channel(p[0], A, static_cast<float>(fg & 0xFF));
  p[1] = blend_channel(p[1], A, static_cast<float>((fg >> 8) & 0xFF));
  p[2] = blend_channel(p[2], A, static_cast<float>((fg >> 16) & 0xFF));
  p[3] = 255;
}

}  // namespace velmo::renderer
