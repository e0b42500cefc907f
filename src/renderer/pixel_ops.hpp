#pragma once
// Vector fills and copies of pixel runs. g++ at -O2 leaves a plain fill loop
// scalar, so these store 16 bytes at a time; a run's ragged end is covered
// by one overlapping store rather than a scalar tail.

#include "renderer/color.hpp"

#include <cstddef>
#include <cstdint>

namespace velmo::renderer {

namespace detail {
typedef std::uint32_t Pixels4 __attribute__((vector_size(16)));
}

[[gnu::always_inline]] inline void fill_pixels(Pixel* dst, std::size_t n, Pixel px) {
  if (n < 4) {
    for (std::size_t i = 0; i < n; ++i) __builtin_memcpy(dst + i, &px, 4);
    return;
  }
  const detail::Pixels4 v = {px, px, px, px};
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __builtin_memcpy(dst + i, &v, 16);
    __builtin_memcpy(dst + i + 4, &v, 16);
    __builtin_memcpy(dst + i + 8, &v, 16);
    __builtin_memcpy(dst + i + 12, &v, 16);
  }
  for (; i + 4 <= n; i += 4) __builtin_memcpy(dst + i, &v, 16);
  if (i < n) __builtin_memcpy(dst + n - 4, &v, 16);
}

// `dst` and `src` must not overlap. Runs up to 16 pixels (a cell's row) are
// copied with a fixed set of overlapping loads and stores, no loop, so that
// the compiler does not turn them into a library call.
[[gnu::always_inline]] inline void copy_pixels(Pixel* __restrict dst, const Pixel* __restrict src, std::size_t n) {
  detail::Pixels4 a, b, c, d;
  if (n < 4) {
    for (std::size_t i = 0; i < n; ++i) __builtin_memcpy(dst + i, src + i, 4);
  } else if (n <= 8) {
    __builtin_memcpy(&a, src, 16);
    __builtin_memcpy(&b, src + n - 4, 16);
    __builtin_memcpy(dst, &a, 16);
    __builtin_memcpy(dst + n - 4, &b, 16);
  } else if (n <= 12) {
    __builtin_memcpy(&a, src, 16);
    __builtin_memcpy(&b, src + 4, 16);
    __builtin_memcpy(&c, src + n - 4, 16);
    __builtin_memcpy(dst, &a, 16);
    __builtin_memcpy(dst + 4, &b, 16);
    __builtin_memcpy(dst + n - 4, &c, 16);
  } else if (n <= 16) {
    __builtin_memcpy(&a, src, 16);
    __builtin_memcpy(&b, src + 4, 16);
    __builtin_memcpy(&c, src + 8, 16);
    __builtin_memcpy(&d, src + n - 4, 16);
    __builtin_memcpy(dst, &a, 16);
    __builtin_memcpy(dst + 4, &b, 16);
    __builtin_memcpy(dst + 8, &c, 16);
    __builtin_memcpy(dst + n - 4, &d, 16);
  } else {
    __builtin_memcpy(dst, src, n * sizeof(Pixel));
  }
}

// Out-of-line fill of a whole buffer, for callers that want no inlining.
void fill_buffer(Pixel* dst, std::size_t n, Pixel px);

}  // namespace velmo::renderer
