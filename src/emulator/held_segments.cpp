/*
 * Packs each segment's length, kind and flags into one 32-bit record and appends its bytes to a
 * shared buffer. No offsets are stored: release() finds a segment's bytes by summing the lengths
 * before it, so both vectors must grow and empty together.
 */
#include "emulator/held_segments.hpp"

namespace velmo::emulator {
namespace {

// Bits 0 to 21 hold the length and 22 to 24 the kind, so a kind above 7 would run into the flags.
constexpr unsigned kKindShift = 22;
constexpr std::uint32_t kAscii = 1u << 25;
constexpr std::uint32_t kOpen = 1u << 26;
constexpr std::uint32_t kGlAscii = 1u << 27;
constexpr std::uint32_t kSingleShift = 1u << 28;
constexpr std::uint32_t kInsert = 1u << 29;
constexpr std::uint32_t kMargins = 1u << 30;

}  // namespace

HeldSegments::HeldSegments(std::size_t reserve) { bytes_.reserve(reserve); }

void HeldSegments::hold(const Segment& s) {
  // The length must fit kMaxSegment, or it would alter the kind bits. Five bytes of kind 2 give 5
  // + (2 << 22) = 8388613.
  std::uint32_t record = static_cast<std::uint32_t>(s.bytes.size()) | (static_cast<std::uint32_t>(s.kind) << kKindShift);
  if (s.ascii) record |= kAscii;
  if (s.open) record |= kOpen;
  if (s.state.gl_ascii) record |= kGlAscii;
  if (s.state.single_shift) record |= kSingleShift;
  if (s.state.insert) record |= kInsert;
  if (s.state.margins) record |= kMargins;
  records_.push_back(record);
  bytes_.insert(bytes_.end(), s.bytes.begin(), s.bytes.end());
}

void HeldSegments::release(SegmentSink& sink) {
  std::size_t at = 0;
  for (const std::uint32_t record : records_) {
    const std::size_t length = record & kMaxSegment;
    Segment s{.kind = static_cast<SegmentKind>((record >> kKindShift) & 7),
              .ascii = (record & kAscii) != 0,
              .open = (record & kOpen) != 0,
              .state = {.gl_ascii = (record & kGlAscii) != 0,
                        .single_shift = (record & kSingleShift) != 0,
                        .insert = (record & kInsert) != 0,
                        .margins = (record & kMargins) != 0},
              .bytes = std::span<const std::uint8_t>(bytes_).subspan(at, length)};
    // The span points into bytes_, so the sink must not call hold() meanwhile: growth could move
    // either vector's storage.
    sink.segment(s);
    at += length;
  }
  // Clearing keeps the capacity for the next hold.
  bytes_.clear();
  records_.clear();
}

}  // namespace velmo::emulator
