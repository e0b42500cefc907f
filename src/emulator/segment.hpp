#pragma once
// What the sequence scanner hands on: the input cut into typed segments, in
// order, each with the state of libvterm's text handling that the scanner
// follows. Every byte meant for libvterm is in exactly one segment.

#include <cstddef>
#include <cstdint>
#include <span>

namespace velmo::emulator {

enum class SegmentKind : std::uint8_t {
  text,              // printable characters only, whole and well formed
  sgr,               // one whole SGR ("CSI ... m")
  save_cursor,       // saves the cursor (DECSC, "CSI ? 1048 h", "CSI ? 1049 h")
  restore_cursor,    // restores it (DECRC, "CSI ? 1048 l", "CSI ? 1049 l")
  status_request,    // asks for the pen (DECRQSS "m")
  screen_alignment,  // DECALN, which the emulator draws itself: no bytes
  other,             // controls, other sequences, strings, and parts of any
};

// libvterm's text state as the scanner follows it: what the text of a
// segment meets, or after any other segment what follows it meets.
struct TextState {
  bool gl_ascii = true;       // the set in GL draws ASCII as ASCII
  bool single_shift = false;  // SS2 or SS3 waits for the next character
  bool insert = false;        // IRM: text pushes the rest of the row right
  bool margins = false;       // DECLRMM: left and right margins may apply
  friend bool operator==(const TextState&, const TextState&) = default;
};

// Text no longer than this goes to libvterm with the bytes around it: the
// scanner may hand on such ASCII inside a run of other bytes.
inline constexpr std::size_t kShortText = 4;

struct Segment {
  SegmentKind kind = SegmentKind::other;
  // text: every byte is printable ASCII.
  bool ascii = false;
  // libvterm is left inside a sequence or string, and one of its bytes
  // went before: nothing of ours may be written before it ends. A save of
  // the cursor may be among what follows.
  bool open = false;
  TextState state;
  std::span<const std::uint8_t> bytes;
};

class SegmentSink {
 public:
  virtual void segment(const Segment& segment) = 0;
  // The synchronized-update markers "\e[?2026h" and "\e[?2026l" (which
  // libvterm does not know and never sees).
  virtual void sync_begin() = 0;
  virtual void sync_end() = 0;

 protected:
  ~SegmentSink() = default;
};

}  // namespace velmo::emulator
