#include "renderer/solid_images.hpp"

#include "renderer/pixel_ops.hpp"

#include <algorithm>

namespace velmo::renderer {

SolidImages::SolidImages(std::uint32_t cell_width, std::uint32_t cell_height)
    : pixels_(static_cast<std::size_t>(cell_width) * cell_height),
      capacity_(std::clamp<std::size_t>(kBytes / std::max<std::size_t>(pixels_ * sizeof(Pixel), 1), 1, kCapacity)) {
  images_.reserve(capacity_);
  colours_.reserve(capacity_);
}

const CellImage* SolidImages::get(Pixel px, std::uint64_t frame) {
  for (std::size_t i = 0; i < images_.size(); ++i) {
    if (colours_[i] == px) {
      images_[i].frame = frame;
      return &images_[i];
    }
  }
  std::size_t slot = images_.size();
  if (slot < capacity_) {
    images_.emplace_back().pixels.resize(pixels_);
    colours_.push_back(px);
  } else {
    for (slot = 0; slot < images_.size() && images_[slot].frame == frame; ++slot) {
    }
    if (slot == images_.size()) return nullptr;
  }
  CellImage& image = images_[slot];
  colours_[slot] = px;
  image.serial = ++serial_;
  image.frame = frame;
  image.look = {0, 0, px};
  fill_pixels(image.pixels.data(), image.pixels.size(), px);
  return &image;
}

}  // namespace velmo::renderer
