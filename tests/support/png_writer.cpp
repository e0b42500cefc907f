/*
 * Checks that a caller's RGBA buffer matches its stated size, then lets libpng's simplified API
 * write it, and returns a text for either failure.
 */
#include "support/png_writer.hpp"

#include <png.h>

#include <cstring>

namespace velmo::test {

std::expected<void, std::string> write_png(const std::string& path, std::span<const std::uint8_t> rgba,
                                           std::uint32_t width, std::uint32_t height) {
  // Widened to 64 bits first: as a 32-bit product, 65536x65536 would wrap to 0 and match an empty
  // buffer.
  if (static_cast<std::uint64_t>(width) * height * 4 != rgba.size()) {
    return std::unexpected("pixel buffer of " + std::to_string(rgba.size()) + " bytes does not hold " +
                           std::to_string(width) + "x" + std::to_string(height) + " RGBA pixels");
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  // Stride 0 means tightly packed rows, as the size check requires.
  if (png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) == 0) {
    std::string why = image.message;
    png_image_free(&image);
    return std::unexpected("cannot write " + path + ": " + why);
  }
  return {};
}

}  // namespace velmo::test
