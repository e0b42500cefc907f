#pragma once

#include <cstdint>

namespace velmo::renderer {

// The cursor's rectangle: the whole cell, its bottom rows, or a bar at its
// left edge. Any other value draws a block.
enum CursorShape : std::uint8_t { kBlock = 0, kUnderline = 1, kBar = 2 };

}  // namespace velmo::renderer
