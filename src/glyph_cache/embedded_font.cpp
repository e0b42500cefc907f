/*
 * Exposes the bytes between two external symbols as a span, without copying or owning them.
 */
#include "glyph_cache/embedded_font.hpp"

extern "C" {
extern const std::byte velmo_embedded_font_begin[];
extern const std::byte velmo_embedded_font_end[];
}

namespace velmo::glyph_cache {

std::span<const std::byte> embedded_font() {
  return {velmo_embedded_font_begin, velmo_embedded_font_end};
}

}  // namespace velmo::glyph_cache
