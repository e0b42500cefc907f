#pragma once
// A fixed set of code points, given as sorted intervals: one bit a code
// point for the Basic Multilingual Plane, a binary search above it.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace velmo::emulator {

struct CodePointInterval {
  char32_t first;
  char32_t last;
};

template <std::size_t N>
class CodePointSet {
 public:
  constexpr explicit CodePointSet(const CodePointInterval (&intervals)[N]) {
    std::copy(intervals, intervals + N, intervals_.begin());
    for (const CodePointInterval& in : intervals_)
      for (char32_t cp = in.first; cp <= in.last && cp < 0x10000; ++cp) bmp_[cp / 64] |= std::uint64_t{1} << (cp % 64);
  }

  [[gnu::always_inline]] bool contains(char32_t cp) const {
    if (cp < 0x10000) return (bmp_[cp / 64] >> (cp % 64)) & 1;
    const auto* it = std::upper_bound(intervals_.begin(), intervals_.end(), cp,
                                      [](char32_t c, const CodePointInterval& in) { return c < in.first; });
    return it != intervals_.begin() && cp <= std::prev(it)->last;
  }

 private:
  std::array<CodePointInterval, N> intervals_{};
  std::array<std::uint64_t, 0x10000 / 64> bmp_{};
};

}  // namespace velmo::emulator
