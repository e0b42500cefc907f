/*
 * Turns cell colours and palette indexes into float components. Named and indexed colours below 16
 * read the same palette entries.
 */
#include "renderer/color.hpp"

namespace velmo::renderer {

namespace {

float cube_level(int v) { return v == 0 ? 0.0f : static_cast<float>(55 + 40 * v) / 255.0f; }

}  // namespace

Rgba indexed_color(const ColorSet& colors, std::uint8_t index) {
  if (index < 16) return colors.palette[index];
  if (index < 232) {
    // Index 110 gives n = 94, so the cube digits are 2, 3, 4 and the levels 135, 175, 215 over
    // 255.
    const int n = index - 16;
    return {cube_level(n / 36), cube_level((n / 6) % 6), cube_level(n % 6), 1.0f};
  }
  const float grey = static_cast<float>(8 + 10 * (index - 232)) / 255.0f;
  return {grey, grey, grey, 1.0f};
}

Rgba resolve(const ColorSet& colors, grid::Color color) {
  using grid::Color;
  using grid::NamedColor;
  switch (color.kind) {
    case Color::Kind::rgb:
      return {static_cast<float>(color.v0) / 255.0f, static_cast<float>(color.v1) / 255.0f,
              static_cast<float>(color.v2) / 255.0f, 1.0f};
    case Color::Kind::indexed:
      return indexed_color(colors, color.v0);
    case Color::Kind::named:
      break;
  }
  if (color.v0 < 16) return colors.palette[color.v0];
  switch (color.name()) {
    case NamedColor::background: return colors.default_background;
    case NamedColor::cursor: return colors.cursor_color;
    // The remaining names at 16 and above fall back to the default foreground.
    default: return colors.default_foreground;
  }
}

}  // namespace velmo::renderer
