/*
 * Opens a FreeType face over font bytes in memory and turns characters into glyph indices,
 * advances and coverage bitmaps. The other methods need a face that load returned successfully.
 * rasterise changes the face's size and glyph slot although it is const, so calls on one FontFace
 * must not overlap. advance_width works from unscaled units and does not depend on the size set
 * last.
 */
#include "glyph_cache/font_face.hpp"

#include <cmath>
#include <cstring>

#include FT_ADVANCES_H

namespace velmo::glyph_cache {

namespace {

struct ErrorText {
  int code;
  const char* text;
};

// FreeType's own message table, expanded from its error list.
#undef FTERRORS_H_
// FreeType's error header is an X-macro list: the start macro opens the initialiser of
// kErrorTexts, each entry becomes a code and text pair, and the end macro adds a null-text entry
// and closes the array.
#define FT_ERRORDEF(e, v, s) {v, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST {0, nullptr}};
constexpr ErrorText kErrorTexts[] =
#include FT_ERRORS_H

}  // namespace

std::string freetype_error_text(FT_Error error) {
  for (const ErrorText& e : kErrorTexts) {
    if (e.text != nullptr && e.code == error) return e.text;
  }
  return "FreeType error " + std::to_string(error);
}

std::expected<FontFace, std::string> FontFace::load(std::span<const std::byte> bytes) {
  FontFace font;
  FT_Library lib = nullptr;
  if (const FT_Error e = FT_Init_FreeType(&lib); e != 0) return std::unexpected(freetype_error_text(e));
  // Ownership passes to font before the next step can fail, so every later error return releases
  // the library.
  font.library_.reset(lib);
  FT_Face face = nullptr;
  if (const FT_Error e = FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(bytes.data()),
                                            static_cast<FT_Long>(bytes.size()), 0, &face);
      e != 0) {
    return std::unexpected(freetype_error_text(e));
  }
  font.face_.reset(face);
  // advance_width divides by units_per_EM, so a zero is refused here.
  if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) return std::unexpected(std::string("font is not scalable"));
  return font;
}

std::uint32_t FontFace::glyph_index(char32_t ch) const {
  return FT_Get_Char_Index(face_.get(), static_cast<FT_ULong>(ch));
}

// An advance of 1200 units in a font with 2048 per em at 16 pixels gives 9.375. If FreeType
// reports an error, the result is 0.
float FontFace::advance_width(std::uint32_t glyph_index, float size_px) const {
  FT_Fixed units = 0;
  if (FT_Get_Advance(face_.get(), glyph_index, FT_LOAD_NO_SCALE, &units) != 0) units = 0;
  const float scale = size_px / static_cast<float>(face_->units_per_EM);
  return static_cast<float>(units) * scale;
}

Raster FontFace::rasterise(std::uint32_t glyph_index, float size_px) const {
  Raster out;
  FT_Face face = face_.get();
  // FreeType takes sizes in 1/64 units, so 16 pixels become 1024; at 72 dpi one point is one
  // pixel.
  const float size_26_6 = std::round(size_px * 64.0f);
  // The negated comparison also rejects not-a-number, and the upper bound keeps the cast below in
  // range.
  if (!(size_26_6 >= 1.0f) || size_26_6 > 1.0e7f) return out;
  if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(size_26_6), 72, 72) != 0) return out;
  if (FT_Load_Glyph(face, glyph_index, FT_LOAD_NO_HINTING) != 0) return out;
  FT_GlyphSlot slot = face->glyph;
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return out;
  const FT_Bitmap& bm = slot->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || bm.width == 0 || bm.rows == 0) return out;
  out.width = bm.width;
  out.height = bm.rows;
  out.xmin = slot->bitmap_left;
  // bitmap_top is the top edge above the baseline: a top of 10 with 13 rows puts the bottom edge
  // at -3.
  out.ymin = slot->bitmap_top - static_cast<std::int32_t>(bm.rows);
  out.bitmap.resize(static_cast<std::size_t>(out.width) * out.height);
  for (std::uint32_t row = 0; row < out.height; ++row) {
    // The pitch may exceed the width, so rows are copied singly to drop the padding. A negative
    // pitch means the bottom row comes first in memory.
    const unsigned char* src = bm.pitch >= 0
                                   ? bm.buffer + static_cast<std::ptrdiff_t>(row) * bm.pitch
                                   : bm.buffer + static_cast<std::ptrdiff_t>(out.height - 1 - row) * -bm.pitch;
    std::memcpy(out.bitmap.data() + static_cast<std::size_t>(row) * out.width, src, out.width);
  }
  return out;
}

}  // namespace velmo::glyph_cache
