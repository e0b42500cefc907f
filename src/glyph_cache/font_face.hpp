#pragma once
// A FreeType face loaded from bytes in memory, with its library instance.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace velmo::glyph_cache {

// An 8-bit coverage bitmap and its placement (see Glyph).
struct Raster {
  std::vector<std::uint8_t> bitmap;
  std::int32_t xmin = 0;
  std::int32_t ymin = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

class FontFace {
 public:
  // `bytes` must outlive the face: FreeType reads them in place.
  static std::expected<FontFace, std::string> load(std::span<const std::byte> bytes);

  // 0, the missing-glyph shape, when the font maps no glyph to `ch`.
  std::uint32_t glyph_index(char32_t ch) const;
  // Advance in pixels: font units x (size / units per em), in f32.
  float advance_width(std::uint32_t glyph_index, float size_px) const;
  // Unhinted outline, 8-bit coverage. A size of 0 or less, or a glyph
  // FreeType cannot render, gives an empty raster.
  Raster rasterise(std::uint32_t glyph_index, float size_px) const;

 private:
  struct LibraryDeleter {
    void operator()(FT_Library lib) const { FT_Done_FreeType(lib); }
  };
  struct FaceDeleter {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
  };
  // Declared in this order so that the face is released before its library.
  std::unique_ptr<FT_LibraryRec_, LibraryDeleter> library_;
  std::unique_ptr<FT_FaceRec_, FaceDeleter> face_;
};

// FreeType's text for an error code.
std::string freetype_error_text(FT_Error error);

}  // namespace velmo::glyph_cache
