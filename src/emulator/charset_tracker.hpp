#pragma once
// The character sets libvterm's state layer holds (G0-G3 and the set shifted
// into GL), followed from the bytes it is fed. libvterm 0.1.4 restores only
// the cursor and pen on DECRC; this keeps the sets DECSC saved so the parser
// can re-issue them after the restore.

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmo::emulator {

class CharsetTracker {
 public:
  // Longest re-issue: four designations of three bytes and one locking shift.
  static constexpr std::size_t kMaxRestoreBytes = 4 * 3 + 2;
  struct RestoreBytes {
    std::array<std::uint8_t, kMaxRestoreBytes> bytes{};
    std::size_t size = 0;
  };

  // ESC ( ) * + with `final`; libvterm knows only '0', 'A' and 'B' and
  // ignores the others, so they change nothing here either.
  void designate(int slot, std::uint8_t final);
  // SI, SO, LS2, LS3: the set shifted into GL.
  void lock_shift(int slot) { current_.gl = static_cast<std::uint8_t>(slot); }
  void save() { saved_ = current_; }
  // The designations and shift that bring libvterm back to what was saved
  // (only what differs); the tracked state becomes the saved one.
  RestoreBytes restore();
  // RIS: everything back to ASCII in G0-G3, G0 in GL; the saved copy too.
  void reset();
  // Whether the set shifted into GL draws ASCII as itself.
  bool gl_ascii() const { return current_.g[current_.gl] == 'B'; }

 private:
  struct Sets {
    std::array<std::uint8_t, 4> g{'B', 'B', 'B', 'B'};
    std::uint8_t gl = 0;
  };
  Sets current_;
  Sets saved_;
};

}  // namespace velmo::emulator
