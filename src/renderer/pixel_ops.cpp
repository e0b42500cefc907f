/*
 * Wraps the inlined pixel fill in one ordinary function.
 */
#include "renderer/pixel_ops.hpp"

namespace velmo::renderer {

void fill_buffer(Pixel* dst, std::size_t n, Pixel px) { fill_pixels(dst, n, px); }

}  // namespace velmo::renderer
