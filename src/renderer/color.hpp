#pragma once
// Colours: the colour rule, the renderer's colour set and the resolution of
// cell colours.

#include "grid/cell.hpp"

#include <array>
#include <cstdint>

namespace velmo::renderer {

// A colour as four single-precision components, nominally 0 to 1.
struct Rgba {
  float r, g, b, a;
  friend constexpr bool operator==(const Rgba&, const Rgba&) = default;
};

// The colour rule: x 255, clamp to 0..255, truncate; in single precision.
constexpr std::uint8_t to_byte(float component) {
  float v = component * 255.0f;
  if (!(v > 0.0f)) return 0;  // also not-a-number
  if (v > 255.0f) v = 255.0f;
  return static_cast<std::uint8_t>(v);
}

// A pixel as it lies in memory (red, green, blue, alpha bytes), read as one
// little-endian word.
using Pixel = std::uint32_t;

constexpr Pixel pack(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<Pixel>(r) | static_cast<Pixel>(g) << 8 | static_cast<Pixel>(b) << 16 | 0xFF000000u;
}
// Opaque pixel of a colour; its alpha plays no part.
constexpr Pixel to_pixel(const Rgba& c) { return pack(to_byte(c.r), to_byte(c.g), to_byte(c.b)); }

struct ColorSet {
  std::array<Rgba, 16> palette{{
      {0.0f, 0.0f, 0.0f, 1.0f},   {0.8f, 0.0f, 0.0f, 1.0f},   {0.0f, 0.8f, 0.0f, 1.0f},
      {0.8f, 0.8f, 0.0f, 1.0f},   {0.0f, 0.0f, 0.8f, 1.0f},   {0.8f, 0.0f, 0.8f, 1.0f},
      {0.0f, 0.8f, 0.8f, 1.0f},   {0.75f, 0.75f, 0.75f, 1.0f}, {0.5f, 0.5f, 0.5f, 1.0f},
      {1.0f, 0.0f, 0.0f, 1.0f},   {0.0f, 1.0f, 0.0f, 1.0f},   {1.0f, 1.0f, 0.0f, 1.0f},
      {0.3f, 0.3f, 1.0f, 1.0f},   {1.0f, 0.0f, 1.0f, 1.0f},   {0.0f, 1.0f, 1.0f, 1.0f},
      {1.0f, 1.0f, 1.0f, 1.0f},
  }};
  Rgba default_foreground{0.9f, 0.9f, 0.9f, 1.0f};
  Rgba default_background{0.1f, 0.1f, 0.12f, 1.0f};
  Rgba cursor_color{0.0f, 1.0f, 0.5f, 1.0f};
  Rgba selection_color{0.4f, 0.6f, 0.9f, 0.5f};
};

// Indexed colours 0-255: the palette, the 6x6x6 cube, the grey ramp.
Rgba indexed_color(const ColorSet& colors, std::uint8_t index);
// Any cell colour (named, indexed or true colour).
Rgba resolve(const ColorSet& colors, grid::Color color);

}  // namespace velmo::renderer
