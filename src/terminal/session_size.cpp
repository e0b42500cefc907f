/*
 * Works out whether a terminal of a given size can be carried, without changing anything itself.
 * Session::resize asks in a fixed order: the cell limits, then the pixel limits, then whether the
 * bytes from resize_footprint pass has_room_for. The cell limits have to come first, since the
 * later functions cast cols and rows to unsigned types and rely on both being at least 1.
 */
#include "terminal/session_size.hpp"

#include "terminal/session_impl.hpp"

#include "grid/cell.hpp"

#include <fmt/format.h>
#include <sys/mman.h>

namespace velmo::terminal {

std::optional<std::string> cell_size_problem(std::int32_t cols, std::int32_t rows) {
  if (cols < 1 || rows < 1 || cols > kMaxDimension || rows > kMaxDimension)
    return fmt::format("Invalid terminal size: {}x{} (columns and rows must be 1 to {})", cols, rows,
                       kMaxDimension);
  // Widened before multiplying, because 65535 x 65535 does not fit in 32 bits. 4096 x 4096 is
  // exactly kMaxCells and passes; 4097 x 4096 does not.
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
  // 32768 x 32768 pixels of 4 bytes each make exactly 2^32 bytes and are refused.
  if (width < kLimit && height < kLimit && width * height * 4 < kLimit) return std::nullopt;
  return fmt::format("Invalid terminal size: {}x{} cells of {}x{} pixels need more than 4 GiB of pixels", cols,
                     rows, cell_width, cell_height);
}

std::size_t resize_footprint(std::int32_t cols, std::int32_t rows, const renderer::Renderer& renderer) {
  const std::size_t cells = static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows);
  const std::size_t pixels = cells * renderer.cell_width() * renderer.cell_height() * 4;
  return pixels + 2 * cells * sizeof(grid::Cell);
}

bool has_room_for(std::size_t bytes) {
  // A mapping of its own, as the allocator makes for blocks this large; the
  // address-space limit and the kernel's commit accounting both apply to it.
  void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return false;
  ::munmap(block, bytes);
  // True only for this moment, so Session::resize still catches bad_alloc.
  return true;
}

}  // namespace velmo::terminal
