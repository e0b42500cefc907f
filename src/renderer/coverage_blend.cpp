#include "renderer/coverage_blend.hpp"

#include "renderer/blend.hpp"

#include <immintrin.h>

#include <cstring>

namespace velmo::renderer {

namespace {

// Every product and sum below is rounded to single precision on its own
// (neither target has a fused multiply-add), as the per-pixel rule does it.
// b and F are at most 255, so each sum stays below 256 and the truncation
// needs no clamp.

// Four pixels with SSE2, which every x86-64 CPU has.
struct Sse2 {
  static constexpr std::size_t kLanes = 4;
  using Bits = std::uint32_t;
  __m128 r, g, b;
  __m128i px;
  __m128 under_r, under_g, under_b;  // a background the blend may take instead of reading it

  Sse2(Pixel fg, Pixel under)
      : r(_mm_set1_ps(static_cast<float>(fg & 0xFF))),
        g(_mm_set1_ps(static_cast<float>((fg >> 8) & 0xFF))),
        b(_mm_set1_ps(static_cast<float>((fg >> 16) & 0xFF))),
        px(_mm_set1_epi32(static_cast<int>(fg))),
        under_r(_mm_set1_ps(static_cast<float>(under & 0xFF))),
        under_g(_mm_set1_ps(static_cast<float>((under >> 8) & 0xFF))),
        under_b(_mm_set1_ps(static_cast<float>((under >> 16) & 0xFF))) {}

  void fill(Pixel* dst) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), px); }

  template <bool kSolid>
  void blend(Pixel* dst, Bits bits) const {
    const __m128i zero = _mm_setzero_si128();
    const __m128i wide = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(bits)), zero), zero);
    const __m128 A = _mm_div_ps(_mm_cvtepi32_ps(wide), _mm_set1_ps(255.0f));
    const __m128 keep = _mm_sub_ps(_mm_set1_ps(1.0f), A);
    const auto channel = [&](__m128 c, __m128 F) {
      return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, keep), _mm_mul_ps(A, F)));
    };
    __m128 in_r = under_r, in_g = under_g, in_b = under_b;
    if constexpr (!kSolid) {
      const __m128i mask = _mm_set1_epi32(0xFF);
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
      in_r = _mm_cvtepi32_ps(_mm_and_si128(v, mask));
      in_g = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, 8), mask));
      in_b = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, 16), mask));
    }
    const __m128i out_r = channel(in_r, r);
    const __m128i out_g = channel(in_g, g);
    const __m128i out_b = channel(in_b, b);
    const __m128i out = _mm_or_si128(_mm_or_si128(out_r, _mm_slli_epi32(out_g, 8)),
                                     _mm_or_si128(_mm_slli_epi32(out_b, 16), _mm_set1_epi32(static_cast<int>(0xFF000000u))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), out);
  }
};

// Eight pixels with AVX2.
struct Avx2 {
  static constexpr std::size_t kLanes = 8;
  using Bits = std::uint64_t;
  __m256 r, g, b;
  __m256i px;
  __m256 under_r, under_g, under_b;

  __attribute__((target("avx2"))) Avx2(Pixel fg, Pixel under)
      : r(_mm256_set1_ps(static_cast<float>(fg & 0xFF))),
        g(_mm256_set1_ps(static_cast<float>((fg >> 8) & 0xFF))),
        b(_mm256_set1_ps(static_cast<float>((fg >> 16) & 0xFF))),
        px(_mm256_set1_epi32(static_cast<int>(fg))),
        under_r(_mm256_set1_ps(static_cast<float>(under & 0xFF))),
        under_g(_mm256_set1_ps(static_cast<float>((under >> 8) & 0xFF))),
        under_b(_mm256_set1_ps(static_cast<float>((under >> 16) & 0xFF))) {}

  __attribute__((target("avx2"))) void fill(Pixel* dst) const {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), px);
  }

  template <bool kSolid>
  __attribute__((target("avx2"))) void blend(Pixel* dst, Bits bits) const {
    const __m256i wide = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(bits)));
    const __m256 A = _mm256_div_ps(_mm256_cvtepi32_ps(wide), _mm256_set1_ps(255.0f));
    const __m256 keep = _mm256_sub_ps(_mm256_set1_ps(1.0f), A);
    __m256 in_r = under_r, in_g = under_g, in_b = under_b;
    if constexpr (!kSolid) {
      const __m256i mask = _mm256_set1_epi32(0xFF);
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst));
      in_r = _mm256_cvtepi32_ps(_mm256_and_si256(v, mask));
      in_g = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, 8), mask));
      in_b = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, 16), mask));
    }
    const __m256i out_r = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(in_r, keep), _mm256_mul_ps(A, r)));
    const __m256i out_g = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(in_g, keep), _mm256_mul_ps(A, g)));
    const __m256i out_b = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(in_b, keep), _mm256_mul_ps(A, b)));
    const __m256i out =
        _mm256_or_si256(_mm256_or_si256(out_r, _mm256_slli_epi32(out_g, 8)),
                        _mm256_or_si256(_mm256_slli_epi32(out_b, 16), _mm256_set1_epi32(static_cast<int>(0xFF000000u))));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), out);
  }
};

// One row of at least kLanes pixels: whole groups (all-empty coverage
// skipped, all-full filled), then one group that ends at the row's end and
// overlaps the last whole one. Blending what lies there, its overlapping
// lanes get coverage 0, which writes those pixels back as they are; on a
// known background they are worked out again from it, to the same bytes.
template <bool kSolid, typename Ops>
void blend_row(const Ops& ops, Pixel* dst, const std::uint8_t* coverage, std::size_t n) {
  using Bits = typename Ops::Bits;
  constexpr std::size_t kLanes = Ops::kLanes;
  constexpr Bits kAll = static_cast<Bits>(~Bits{0});
  std::size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    Bits bits;
    std::memcpy(&bits, coverage + i, sizeof bits);
    if (bits == 0) continue;
    if (bits == kAll) {
      ops.fill(dst + i);
      continue;
    }
    ops.template blend<kSolid>(dst + i, bits);
  }
  if (i == n) return;
  Bits bits;
  std::memcpy(&bits, coverage + n - kLanes, sizeof bits);
  if constexpr (!kSolid) bits &= static_cast<Bits>(kAll << (8 * (kLanes - (n - i))));
  if (bits != 0) ops.template blend<kSolid>(dst + n - kLanes, bits);
}

template <bool kSolid, typename Wide>
void blend_body(const CoverageBlend& b, Pixel under) {
  const Wide wide(b.fg, under);
  const Sse2 narrow(b.fg, under);
  Pixel* dst = b.dst;
  const std::uint8_t* coverage = b.coverage;
  for (std::uint32_t y = 0; y < b.height; ++y, dst += b.dst_stride, coverage += b.coverage_stride) {
    if (b.width >= Wide::kLanes) {
      blend_row<kSolid>(wide, dst, coverage, b.width);
    } else if (b.width >= Sse2::kLanes) {
      blend_row<kSolid>(narrow, dst, coverage, b.width);
    } else {
      // Full coverage gives the foreground's channels (b x 0 + 1 x F), opaque.
      for (std::uint32_t i = 0; i < b.width; ++i) {
        if (coverage[i] == 255) {
          dst[i] = b.fg | 0xFF000000u;
        } else if (coverage[i] != 0) {
          blend_pixel(reinterpret_cast<std::uint8_t*>(dst + i), coverage[i], b.fg);
        }
      }
    }
  }
}

// Each entry point takes every helper inline, so the AVX2 ones run the
// generic loops with AVX2 code throughout.
template <bool kSolid>
[[gnu::flatten]] void blend_plain(const CoverageBlend& b, Pixel under) {
  blend_body<kSolid, Sse2>(b, under);
}

template <bool kSolid>
[[gnu::flatten]] __attribute__((target("avx2"))) void blend_avx2(const CoverageBlend& b, Pixel under) {
  blend_body<kSolid, Avx2>(b, under);
}

}  // namespace

void blend_coverage(const CoverageBlend& blend, bool avx2) {
  if (avx2) {
    blend_avx2<false>(blend, 0);
  } else {
    blend_plain<false>(blend, 0);
  }
}

void blend_coverage_on(const CoverageBlend& blend, Pixel under, bool avx2) {
  if (avx2) {
    blend_avx2<true>(blend, under);
  } else {
    blend_plain<true>(blend, under);
  }
}

}  // namespace velmo::renderer
