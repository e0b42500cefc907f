#include "renderer/band_writer.hpp"

#include "renderer/pixel_ops.hpp"

namespace velmo::renderer {

namespace {

typedef std::uint32_t Bytes32 __attribute__((vector_size(32)));
typedef std::uint32_t Bytes16 __attribute__((vector_size(16)));

// A copy of a size known at compile time, in the widest moves first. Built
// inside an AVX2 function the 32-byte moves are single instructions;
// elsewhere they become two 16-byte ones.
template <std::size_t kBytes>
[[gnu::always_inline]] inline void copy_fixed(std::uint8_t* __restrict dst, const std::uint8_t* __restrict src) {
  if constexpr (kBytes >= 32) {
    Bytes32 v;
    __builtin_memcpy(&v, src, 32);
    __builtin_memcpy(dst, &v, 32);
    copy_fixed<kBytes - 32>(dst + 32, src + 32);
  } else if constexpr (kBytes >= 16) {
    Bytes16 v;
    __builtin_memcpy(&v, src, 16);
    __builtin_memcpy(dst, &v, 16);
    copy_fixed<kBytes - 16>(dst + 16, src + 16);
  } else if constexpr (kBytes >= 8) {
    std::uint64_t v;
    __builtin_memcpy(&v, src, 8);
    __builtin_memcpy(dst, &v, 8);
    copy_fixed<kBytes - 8>(dst + 8, src + 8);
  } else if constexpr (kBytes >= 4) {
    std::uint32_t v;
    __builtin_memcpy(&v, src, 4);
    __builtin_memcpy(dst, &v, 4);
  }
}

template <std::size_t kWidth>
[[gnu::always_inline]] inline void copy_cell_row(Pixel* dst, const Pixel* src, std::size_t n) {
  if constexpr (kWidth == 0) {
    copy_pixels(dst, src, n);
  } else {
    copy_fixed<kWidth * sizeof(Pixel)>(reinterpret_cast<std::uint8_t*>(dst), reinterpret_cast<const std::uint8_t*>(src));
  }
}

// Run by run; an image's cell whole, top to bottom, so that its source is
// read in order (a band of many distinct images reads each once, from one
// place, rather than a row of every image per pass). The band's rows stay
// in the caches between cells. kWidth 0 means the cell width is not fixed.
template <std::size_t kWidth>
[[gnu::always_inline]] inline void write_band_body(const Band& band) {
  const std::size_t cw = kWidth != 0 ? kWidth : band.cell_width;
  const std::size_t stride = band.stride;
  const std::uint32_t rows = band.rows;
  for (const BandRun& run : band.runs) {
    Pixel* dst = band.top + run.x;
    if (run.first == BandRun::kFill) {
      for (std::uint32_t y = 0; y < rows; ++y, dst += stride) fill_pixels(dst, run.n, run.px);
      continue;
    }
    const Pixel* const* src = band.sources + run.first;
    for (std::uint32_t k = 0; k < run.n; ++k, dst += cw) {
      const Pixel* from = src[k];
      Pixel* to = dst;
      for (std::uint32_t y = 0; y < rows; ++y, from += cw, to += stride) copy_cell_row<kWidth>(to, from, cw);
    }
  }
}

template <std::size_t kWidth>
void write_band_plain(const Band& band) {
  write_band_body<kWidth>(band);
}

template <std::size_t kWidth>
__attribute__((target("avx2"))) void write_band_avx2(const Band& band) {
  write_band_body<kWidth>(band);
}

template <std::size_t kWidth>
void write_band_for(const Band& band, bool avx2) {
  if (avx2) {
    write_band_avx2<kWidth>(band);
  } else {
    write_band_plain<kWidth>(band);
  }
}

}  // namespace

bool band_writer_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

void write_band(const Band& band, bool avx2) {
  // Common cell widths get a copy of fixed size.
  switch (band.cell_width) {
    case 6: write_band_for<6>(band, avx2); break;
    case 7: write_band_for<7>(band, avx2); break;
    case 8: write_band_for<8>(band, avx2); break;
    case 9: write_band_for<9>(band, avx2); break;
    case 10: write_band_for<10>(band, avx2); break;
    case 11: write_band_for<11>(band, avx2); break;
    case 12: write_band_for<12>(band, avx2); break;
    case 13: write_band_for<13>(band, avx2); break;
    case 14: write_band_for<14>(band, avx2); break;
    case 15: write_band_for<15>(band, avx2); break;
    case 16: write_band_for<16>(band, avx2); break;
    default: write_band_for<0>(band, avx2); break;
  }
}

}  // namespace velmo::renderer
