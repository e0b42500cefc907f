/*
 * Checks a requested terminal size in two steps and returns the error text, or nothing when the
 * size fits. The pixel check converts the counts to unsigned, so it needs counts that have already
 * passed the cell check.
 */
#include "terminal/session_size.hpp"

#include "terminal/session_impl.hpp"

#include <fmt/format.h>

namespace velmo::terminal {

std::optional<std::string> cell_size_problem(std::int32_t cols, std::int32_t rows) {
  if (cols < 1 || rows < 1 || cols > kMaxDimension || rows > kMaxDimension)
    return fmt::format("Invalid terminal size: {}x{} (columns and rows must be 1 to {})", cols, rows,
                       kMaxDimension);
  // 65535x256 is 16776960 cells and passes; 65535x257 is 16842495 and does not.
  if (std::int64_t{cols} * rows > kMaxCells)
    return fmt::format("Invalid terminal size: {}x{} (at most {} cells)", cols, rows, kMaxCells);
  return std::nullopt;
}

std::optional<std::string> pixel_size_problem(std::int32_t cols, std::int32_t rows, std::uint32_t cell_width,
                                              std::uint32_t cell_height) {
  // The pixel-size rule works in 32 bits: each product must stay below 2^32.
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 32;
  const std::uint64_t width = std::uint64_t{cell_width} * static_cast<std::uint64_t>(cols);
  const std::uint64_t height = std::uint64_t{cell_height} * static_cast<std::uint64_t>(rows);
  // The factor 4 is the bytes per pixel: 5000x1000 cells of 10x20 pixels take 4000000000 bytes and
  // pass, 6000x1000 take 4800000000 and fail.
  if (width < kLimit && height < kLimit && width * height * 4 < kLimit) return std::nullopt;
  return fmt::format("Invalid terminal size: {}x{} cells of {}x{} pixels need more than 4 GiB of pixels", cols,
                     rows, cell_width, cell_height);
}

}  // namespace velmo::terminal
