#pragma once
// The monospaced font compiled into the library (see assets/README.md).

#include <cstddef>
#include <span>

namespace velmo::glyph_cache {

std::span<const std::byte> embedded_font();

}  // namespace velmo::glyph_cache
