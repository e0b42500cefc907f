/*
 * Works in three passes: the sequence is sorted into controls and parameter bytes, the parameters
 * are split at ';' into groups and at ':' into elements, and the result is put together from the
 * pieces. The groups and elements are views into the local parameter buffer, which must not change
 * once splitting starts. Nothing goes into the output until a group is known to have changed, so
 * each early return leaves it empty.
 */
#include "emulator/sgr_colors.hpp"

#include <algorithm>
#include <cstddef>

namespace velmo::emulator {
namespace {

bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// The value libvterm gives a parameter element: missing when empty.
constexpr std::uint64_t kMissing = ~std::uint64_t{0};
// Expects digits only. The mask keeps the low 31 bits, so 2147483686 reads as 38, and no real
// value can equal kMissing.
std::uint64_t element_value(std::span<const std::uint8_t> element) {
  if (element.empty()) return kMissing;
  std::uint64_t v = 0;
  for (std::uint8_t c : element) v = v * 10 + (c - '0');
  return v & 0x7fffffff;
}

// Whether a colon group "38:2:CS:R:G:B[...]" or "48:2:..." carries the
// colour-space slot that libvterm misreads.
bool has_color_space_slot(std::span<const std::span<const std::uint8_t>> elements) {
  // "38:2:255:0:0" has five elements and no slot; "38:2::255:0:0" has six, the third one empty.
  if (elements.size() < 6) return false;
  const std::uint64_t selector = element_value(elements[0]);
  return (selector == 38 || selector == 48) && element_value(elements[1]) == 2;
}

}  // namespace

bool rewrite_sgr_colors(std::span<const std::uint8_t> sequence, std::vector<std::uint8_t>& out) {
  out.clear();
  if (sequence.size() < 3 || sequence.front() != 0x1b || sequence.back() != 'm') return false;

  // Split off the C0 controls; keep the parameter bytes.
  std::vector<std::uint8_t> controls;
  std::vector<std::uint8_t> params;
  bool in_params = false;
  for (std::size_t i = 1; i + 1 < sequence.size(); ++i) {
    const std::uint8_t c = sequence[i];
    if (c == 0x00 || c == 0x7f) continue;
    if (c < 0x20) {
      controls.push_back(c);
    } else if (!in_params) {
      in_params = c == '[';
    } else if (is_digit(c) || c == ':' || c == ';') {
      params.push_back(c);
    } else {
      return false;  // not a plain SGR: leave it to libvterm as it is
    }
  }
  if (!in_params) return false;

  std::vector<std::uint8_t> rewritten;
  rewritten.reserve(params.size());
  bool changed = false;
  std::vector<std::span<const std::uint8_t>> elements;
  const std::span<const std::uint8_t> all(params);
  std::size_t group_start = 0;
  // The bound is inclusive so that an empty last group is still visited: "1;" keeps its ';'.
  while (group_start <= all.size()) {
    std::size_t group_end = group_start;
    while (group_end < all.size() && all[group_end] != ';') ++group_end;
    const auto group = all.subspan(group_start, group_end - group_start);

    elements.clear();
    std::size_t element_start = 0;
    for (std::size_t i = 0; i <= group.size(); ++i) {
      if (i == group.size() || group[i] == ':') {
        elements.push_back(group.subspan(element_start, i - element_start));
        element_start = i + 1;
      }
    }
    // Only the first group starts at 0, even when it is empty, so ";1" keeps its separator too.
    if (group_start != 0) rewritten.push_back(';');
    if (has_color_space_slot(elements)) {
      changed = true;
      for (std::size_t e = 0; e < elements.size(); ++e) {
        // The slot goes together with its colon: "38:2::255:0:0" becomes "38:2:255:0:0". Elements
        // after blue are kept.
        if (e == 2) continue;
        if (e != 0) rewritten.push_back(':');
        rewritten.insert(rewritten.end(), elements[e].begin(), elements[e].end());
      }
    } else {
      rewritten.insert(rewritten.end(), group.begin(), group.end());
    }
    if (group_end == all.size()) break;
    group_start = group_end + 1;
  }
  if (!changed) return false;

  out.reserve(controls.size() + rewritten.size() + 3);
  out.insert(out.end(), controls.begin(), controls.end());
  out.push_back(0x1b);
  out.push_back('[');
  out.insert(out.end(), rewritten.begin(), rewritten.end());
  out.push_back('m');
  return true;
}

}  // namespace velmo::emulator
