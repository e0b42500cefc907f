#include "emulator/text_guard.hpp"

#include "emulator/code_point_set.hpp"

#include <algorithm>
#include <array>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmo::emulator {
namespace {

// libvterm 0.1.4's table of combining characters (unicode.c, from Markus
// Kuhn's wcwidth: Mn, Me and Cf of Unicode 5.0 less U+00AD, plus U+1160-11FF
// and U+200B), so that marks are counted exactly as libvterm joins them.
constexpr CodePointInterval kCombiningIntervals[] = {
    {0x0300, 0x036F}, {0x0483, 0x0486}, {0x0488, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF},
    {0x05C1, 0x05C2}, {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0600, 0x0603}, {0x0610, 0x0615},
    {0x064B, 0x065E}, {0x0670, 0x0670}, {0x06D6, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED},
    {0x070F, 0x070F}, {0x0711, 0x0711}, {0x0730, 0x074A}, {0x07A6, 0x07B0}, {0x07EB, 0x07F3},
    {0x0901, 0x0902}, {0x093C, 0x093C}, {0x0941, 0x0948}, {0x094D, 0x094D}, {0x0951, 0x0954},
    {0x0962, 0x0963}, {0x0981, 0x0981}, {0x09BC, 0x09BC}, {0x09C1, 0x09C4}, {0x09CD, 0x09CD},
    {0x09E2, 0x09E3}, {0x0A01, 0x0A02}, {0x0A3C, 0x0A3C}, {0x0A41, 0x0A42}, {0x0A47, 0x0A48},
    {0x0A4B, 0x0A4D}, {0x0A70, 0x0A71}, {0x0A81, 0x0A82}, {0x0ABC, 0x0ABC}, {0x0AC1, 0x0AC5},
    {0x0AC7, 0x0AC8}, {0x0ACD, 0x0ACD}, {0x0AE2, 0x0AE3}, {0x0B01, 0x0B01}, {0x0B3C, 0x0B3C},
    {0x0B3F, 0x0B3F}, {0x0B41, 0x0B43}, {0x0B4D, 0x0B4D}, {0x0B56, 0x0B56}, {0x0B82, 0x0B82},
    {0x0BC0, 0x0BC0}, {0x0BCD, 0x0BCD}, {0x0C3E, 0x0C40}, {0x0C46, 0x0C48}, {0x0C4A, 0x0C4D},
    {0x0C55, 0x0C56}, {0x0CBC, 0x0CBC}, {0x0CBF, 0x0CBF}, {0x0CC6, 0x0CC6}, {0x0CCC, 0x0CCD},
    {0x0CE2, 0x0CE3}, {0x0D41, 0x0D43}, {0x0D4D, 0x0D4D}, {0x0DCA, 0x0DCA}, {0x0DD2, 0x0DD4},
    {0x0DD6, 0x0DD6}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x0EB1, 0x0EB1},
    {0x0EB4, 0x0EB9}, {0x0EBB, 0x0EBC}, {0x0EC8, 0x0ECD}, {0x0F18, 0x0F19}, {0x0F35, 0x0F35},
    {0x0F37, 0x0F37}, {0x0F39, 0x0F39}, {0x0F71, 0x0F7E}, {0x0F80, 0x0F84}, {0x0F86, 0x0F87},
    {0x0F90, 0x0F97}, {0x0F99, 0x0FBC}, {0x0FC6, 0x0FC6}, {0x102D, 0x1030}, {0x1032, 0x1032},
    {0x1036, 0x1037}, {0x1039, 0x1039}, {0x1058, 0x1059}, {0x1160, 0x11FF}, {0x135F, 0x135F},
    {0x1712, 0x1714}, {0x1732, 0x1734}, {0x1752, 0x1753}, {0x1772, 0x1773}, {0x17B4, 0x17B5},
    {0x17B7, 0x17BD}, {0x17C6, 0x17C6}, {0x17C9, 0x17D3}, {0x17DD, 0x17DD}, {0x180B, 0x180D},
    {0x18A9, 0x18A9}, {0x1920, 0x1922}, {0x1927, 0x1928}, {0x1932, 0x1932}, {0x1939, 0x193B},
    {0x1A17, 0x1A18}, {0x1B00, 0x1B03}, {0x1B34, 0x1B34}, {0x1B36, 0x1B3A}, {0x1B3C, 0x1B3C},
    {0x1B42, 0x1B42}, {0x1B6B, 0x1B73}, {0x1DC0, 0x1DCA}, {0x1DFE, 0x1DFF}, {0x200B, 0x200F},
    {0x202A, 0x202E}, {0x2060, 0x2063}, {0x206A, 0x206F}, {0x20D0, 0x20EF}, {0x302A, 0x302F},
    {0x3099, 0x309A}, {0xA806, 0xA806}, {0xA80B, 0xA80B}, {0xA825, 0xA826}, {0xFB1E, 0xFB1E},
    {0xFE00, 0xFE0F}, {0xFE20, 0xFE23}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0x10A01, 0x10A03},
    {0x10A05, 0x10A06}, {0x10A0C, 0x10A0F}, {0x10A38, 0x10A3A}, {0x10A3F, 0x10A3F}, {0x1D167,
    0x1D169}, {0x1D173, 0x1D182}, {0x1D185, 0x1D18B}, {0x1D1AA, 0x1D1AD}, {0x1D242, 0x1D244},
    {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xE0100, 0xE01EF},
};

constexpr CodePointSet kCombining(kCombiningIntervals);

[[gnu::always_inline]] inline bool combining(char32_t cp) {
  if (cp >= 0x10000 && (cp < 0x10a01 || (cp > 0x1d244 && cp < 0xe0001))) return false;  // emoji among them
  return kCombining.contains(cp);
}

// Well-formed UTF-8 by its lead byte C2..F4: the length, the range of the
// second byte (no overlong forms, no surrogates, nothing past U+10FFFF),
// and whether no character it starts can be a C1 control or a mark (CJK,
// most Latin): those need no further look.
struct Lead {
  std::uint8_t need, low, high;
  bool plain;
};
constexpr auto kLeads = [] {
  std::array<Lead, 0xf5 - 0xc2> leads{};
  for (unsigned lead = 0xc2; lead <= 0xf4; ++lead) {
    Lead& l = leads[lead - 0xc2];
    l = {static_cast<std::uint8_t>(lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4), 0x80, 0xbf, false};
    if (lead == 0xe0) l.low = 0xa0;
    if (lead == 0xed) l.high = 0x9f;
    if (lead == 0xf0) l.low = 0x90;
    if (lead == 0xf4) l.high = 0x8f;
    if (l.need == 4 || lead == 0xc2) continue;
    const char32_t first = l.need == 2 ? (lead & 0x1f) << 6 : (lead & 0x0f) << 12;
    const char32_t last = first + (l.need == 2 ? 0x3f : 0xfff);
    l.plain = true;
    for (const CodePointInterval& in : kCombiningIntervals)
      if (in.first <= last && in.last >= first) l.plain = false;
  }
  return leads;
}();

bool continuation(std::uint8_t c) { return (c & 0xc0) == 0x80; }

// Printable ASCII up to the first byte that is not, from `from`.
std::size_t skip_ascii(const std::uint8_t* bytes, std::size_t from, std::size_t size) {
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i space_less_one = _mm_set1_epi8(0x1f);
  const __m128i del = _mm_set1_epi8(0x7f);
  for (; i + 16 <= size; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    // High bytes are negative to the signed compare: they stop it too.
    const __m128i printable = _mm_andnot_si128(_mm_cmpeq_epi8(v, del), _mm_cmpgt_epi8(v, space_less_one));
    const unsigned stops = ~static_cast<unsigned>(_mm_movemask_epi8(printable)) & 0xffffu;
    if (stops != 0) return i + static_cast<std::size_t>(__builtin_ctz(stops));
  }
#endif
  while (i < size && bytes[i] >= 0x20 && bytes[i] < 0x7f) ++i;
  return i;
}

[[gnu::always_inline]] inline TextGuard::Stop take(char32_t cp) {
  if (cp < 0xa0 || combining(cp)) [[unlikely]]
    return TextGuard::Stop::drop;  // a C1 control, or a mark
  return TextGuard::Stop::keep;
}

[[gnu::always_inline]] inline TextGuard::Found examine_at(const std::uint8_t* b, std::size_t available) {
  using Stop = TextGuard::Stop;
  using Found = TextGuard::Found;
  const unsigned lead = b[0];
  if (lead - 0xc2u > 0xf4u - 0xc2u) return {0, 1, Stop::replace};
  const Lead l = kLeads[lead - 0xc2];
  if (available >= l.need) [[likely]] {
    if (b[1] < l.low || b[1] > l.high) return Found{0, 1, Stop::replace};
    const char32_t c1 = b[1] & 0x3f;
    if (l.need == 2) {
      if (l.plain) return Found{0, 2, Stop::keep};
      return {0, 2, take(((lead & 0x1f) << 6) | c1)};
    }
    if (!continuation(b[2])) return Found{0, 2, Stop::replace};
    const char32_t c2 = b[2] & 0x3f;
    if (l.need == 3) {
      if (l.plain) return Found{0, 3, Stop::keep};
      return {0, 3, take(((lead & 0x0f) << 12) | (c1 << 6) | c2)};
    }
    if (!continuation(b[3])) return Found{0, 3, Stop::replace};
    return {0, 4, take(((lead & 0x07) << 18) | (c1 << 12) | (c2 << 6) | (b[3] & 0x3f))};
  }
  // Cut off by the end of the input: a valid start waits for its rest.
  for (std::size_t k = 1; k < available; ++k) {
    const bool fits = k == 1 ? b[1] >= l.low && b[1] <= l.high : continuation(b[k]);
    if (!fits) return Found{0, k, Stop::replace};
  }
  return {0, available, Stop::end};
}

}  // namespace

bool vterm_combining(char32_t cp) { return combining(cp); }

TextGuard::Found TextGuard::examine(const std::uint8_t* bytes, std::size_t available) {
  return examine_at(bytes, available);
}

TextGuard::Found TextGuard::next(const std::uint8_t* bytes, std::size_t from, std::size_t size) {
  std::size_t i = from;
  bool ascii = true;
  for (;;) {
    i = skip_ascii(bytes, i, size);
    if (i == size) return {size, 0, Stop::end, ascii};
    if (bytes[i] < 0x80) return {i, 1, Stop::control, ascii};
    // Characters of several bytes in a row are taken here, without going
    // back to the block scan for each.
    do {
      const Found found = examine_at(bytes + i, size - i);
      if (found.stop != Stop::keep) return {i, found.length, found.stop, ascii};
      ascii = false;
      i += found.length;
    } while (i < size && bytes[i] >= 0x80);
  }
}

}  // namespace velmo::emulator
