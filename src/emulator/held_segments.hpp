#pragma once
// The segments of a synchronized update, held until it ends: their bytes in
// one buffer and four bytes a segment for the rest, so that releasing them
// hands on the very segments the scanner made, without scanning again.

#include "emulator/segment.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmo::emulator {

class HeldSegments {
 public:
  // Segments are never longer than this.
  static constexpr std::size_t kMaxSegment = (std::size_t{1} << 22) - 1;

  explicit HeldSegments(std::size_t reserve);

  std::size_t bytes() const { return bytes_.size(); }
  void hold(const Segment& segment);
  // Hands every held segment on, in order, and forgets them.
  void release(SegmentSink& sink);

 private:
  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint32_t> records_;  // length, kind and flags of each
};

}  // namespace velmo::emulator
