#pragma once
// The parser's fast path: in ground state only ESC (a sequence starts) and
// SI/SO (the GL shift changes) need a look; every other byte goes to the
// emulator in one run.

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmo::emulator {

inline bool is_scan_stop(std::uint8_t c) { return c == 0x1b || (c & 0xfe) == 0x0e; }

// Index of the first ESC, SO or SI in bytes[from, size), or size.
inline std::size_t find_scan_stop(const std::uint8_t* bytes, std::size_t from, std::size_t size) {
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i esc = _mm_set1_epi8(0x1b);
  const __m128i shift = _mm_set1_epi8(0x0e);
  const __m128i low_bit_off = _mm_set1_epi8(static_cast<char>(0xfe));
  for (; i + 16 <= size; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const __m128i hit =
        _mm_or_si128(_mm_cmpeq_epi8(v, esc), _mm_cmpeq_epi8(_mm_and_si128(v, low_bit_off), shift));
    if (const int mask = _mm_movemask_epi8(hit)) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  for (; i < size; ++i) {
    if (is_scan_stop(bytes[i])) return i;
  }
  return size;
}

}  // namespace velmo::emulator
