#pragma once
// Limits on a terminal's size: what the backends' 16-bit sizes and the
// renderer's 32-bit pixel arithmetic can carry.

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

}  // namespace velmo::terminal
