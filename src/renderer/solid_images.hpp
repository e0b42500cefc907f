#pragma once
// Cell-sized pictures of one colour, so that a short fill between cell
// images can be copied along with them. A few are held; one not in use by
// the frame being painted takes a new colour when all are taken.

#include "renderer/color.hpp"
#include "renderer/image_cache.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmo::renderer {

class SolidImages {
 public:
  // At most this many, and at most kBytes of them.
  static constexpr std::size_t kCapacity = 32;
  static constexpr std::size_t kBytes = 512u << 10;

  SolidImages(std::uint32_t cell_width, std::uint32_t cell_height);

  // The picture of `px`, marked as used by `frame`; null when every one held
  // is in use by it already.
  const CellImage* get(Pixel px, std::uint64_t frame);

 private:
  std::size_t pixels_;
  std::size_t capacity_;
  std::vector<CellImage> images_;
  std::vector<Pixel> colours_;
  std::uint64_t serial_ = 0;
};

}  // namespace velmo::renderer
