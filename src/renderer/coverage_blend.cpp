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

  explicit Sse2(Pixel fg)
      : r(_mm_set1_ps(static_cast<float>(fg & 0xFF))),
        g(_mm_set1_ps(static_cast<float>((fg >> 8) & 0xFF))),
        b(_mm_set1_ps(static_cast<float>((fg >> 16) & 0xFF))),
        px(_mm_set1_epi32(static_cast<int>(fg))) {}

  void fill(Pixel* dst) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), px); }

  void blend(Pixel* dst, Bits bits) const {
    const __m128i zero = _mm_setzero_si128();
    const __m128i wide = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(bits)), zero), zero);
    const __m128 A = _mm_div_ps(_mm_cvtepi32_ps(wide), _mm_set1_ps(255.0f));
    const __m128 keep = _mm_sub_ps(_mm_set1_ps(1.0f), A);
    const __m128i mask = _mm_set1_epi32(0xFF);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
    const auto channel = [&](__m128i c, __m128 F) {
      return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(c), keep), _mm_mul_ps(A, F)));
    };
    const __m128i out_r = channel(_mm_and_si128(v, mask), r);
    const __m128i out_g = channel(_mm_and_si128(_mm_srli_epi32(v, 8), mask), g);
    const __m128i out_b = channel(_mm_and_si128(_mm_srli_epi32(v, 16), mask), b);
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

  __attribute__((target("avx2"))) explicit Avx2(Pixel fg)
      : r(_mm256_set1_ps(static_cast<float>(fg & 0xFF))),
        g(_mm256_set1_ps(static_cast<float>((fg >> 8) & 0xFF))),
        b(_mm256_set1_ps(static_cast<float>((fg >> 16) & 0xFF))),
        px(_mm256_set1_epi32(static_cast<int>(fg))) {}

  __attribute__((target("avx2"))) void fill(Pixel* dst) const {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), px);
  }

  __attribute__((target("avx2"))) void blend(Pixel* dst, Bits bits) const {
    const __m256i wide = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(bits)));
    const __m256 A = _mm256_div_ps(_mm256_cvtepi32_ps(wide), _mm256_set1_ps(255.0f));
    const __m256 keep = _mm256_sub_ps(_mm256_set1_ps(1.0f), A);
    const __m256i mask = _mm256_set1_epi32(0xFF);
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst));
    const __m256i out_r =
        _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(v, mask)), keep),
                                          _mm256_mul_ps(A, r)));
    const __m256i out_g = _mm256_cvttps_epi32(_mm256_add_ps(
        _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, 8), mask)), keep), _mm256_mul_ps(A, g)));
    const __m256i out_b = _mm256_cvttps_epi32(_mm256_add_ps(
        _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, 16), mask)), keep), _mm256_mul_ps(A, b)));
    const __m256i out =
        _mm256_or_si256(_mm256_or_si256(out_r, _mm256_slli_epi32(out_g, 8)),
                        _mm256_or_si256(_mm256_slli_epi32(out_b, 16), _mm256_set1_epi32(static_cast<int>(0xFF000000u))));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), out);
  }
};

// One row of at least kLanes pixels: whole groups (all-zero coverage
// skipped, all-full filled), then one group that ends at the row's end and
// overlaps the last whole one; its overlapping lanes get coverage 0, which
// writes those pixels back as they are.
template <typename Ops>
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
    ops.blend(dst + i, bits);
  }
  if (i == n) return;
  Bits bits;
  std::memcpy(&bits, coverage + n - kLanes, sizeof bits);
  bits &= static_cast<Bits>(kAll << (8 * (kLanes - (n - i))));
  if (bits != 0) ops.blend(dst + n - kLanes, bits);
}

template <typename Wide>
void blend_body(const CoverageBlend& b) {
  const Wide wide(b.fg);
  const Sse2 narrow(b.fg);
  Pixel* dst = b.dst;
  const std::uint8_t* coverage = b.coverage;
  for (std::uint32_t y = 0; y < b.height; ++y, dst += b.dst_stride, coverage += b.coverage_stride) {
    if (b.width >= Wide::kLanes) {
      blend_row(wide, dst, coverage, b.width);
    } else if (b.width >= Sse2::kLanes) {
      blend_row(narrow, dst, coverage, b.width);
    } else {
      for (std::uint32_t i = 0; i < b.width; ++i) {
        if (coverage[i] != 0) blend_pixel(reinterpret_cast<std::uint8_t*>(dst + i), coverage[i], b.fg);
      }
    }
  }
}

// Each entry point takes every helper inline, so the AVX2 one runs the
// generic loops with AVX2 code throughout.
[[gnu::flatten]] void blend_plain(const CoverageBlend& b) { blend_body<Sse2>(b); }

[[gnu::flatten]] __attribute__((target("avx2"))) void blend_avx2(const CoverageBlend& b) { blend_body<Avx2>(b); }

}  // namespace

void blend_coverage(const CoverageBlend& blend, bool avx2) {
  if (avx2) {
    blend_avx2(blend);
  } else {
    blend_plain(blend);
  }
}

}  // namespace velmo::renderer
