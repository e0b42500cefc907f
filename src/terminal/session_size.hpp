#pragma once
// Limits on a terminal's size: what the backends' 16-bit sizes and the
// renderer's 32-bit pixel arithmetic can carry.

#include "renderer/renderer.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace velmo::terminal {

// Why cols x rows cannot be a terminal's size, or nothing when it can.
std::optional<std::string> cell_size_problem(std::int32_t cols, std::int32_t rows);
// Why a picture of cols x rows cells of the given pixel size cannot be held,
// or nothing when it can.
std::optional<std::string> pixel_size_problem(std::int32_t cols, std::int32_t rows, std::uint32_t cell_width,
                                              std::uint32_t cell_height);

// The memory a resize to cols x rows takes at once: the new picture and the
// emulator's two new screens.
std::size_t resize_footprint(std::int32_t cols, std::int32_t rows, const renderer::Renderer& renderer);

// Whether `bytes` of memory can be had now: a mapping of that size is made
// and given back at once.
bool has_room_for(std::size_t bytes);

}  // namespace velmo::terminal
