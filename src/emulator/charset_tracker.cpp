/*
 * Compares the current sets with the saved ones and writes escape bytes for the differences, so a
 * restore with nothing changed yields size 0.
 */
#include "emulator/charset_tracker.hpp"

namespace velmo::emulator {

void CharsetTracker::designate(int slot, std::uint8_t final) {
  if (slot < 0 || slot > 3) return;
  if (final == '0' || final == 'A' || final == 'B') current_.g[static_cast<std::size_t>(slot)] = final;
}

CharsetTracker::RestoreBytes CharsetTracker::restore() {
  static constexpr std::array<std::uint8_t, 4> kDesignators{'(', ')', '*', '+'};
  RestoreBytes out;
  auto put = [&](std::uint8_t b) { out.bytes[out.size++] = b; };
  for (std::size_t i = 0; i < 4; ++i) {
    // If only G0 went from 'B' to '0' since the save, the result is ESC ( B, three bytes and no
    // shift.
    if (current_.g[i] == saved_.g[i]) continue;
    put(0x1b);
    put(kDesignators[i]);
    put(saved_.g[i]);
  }
  if (current_.gl != saved_.gl) {
    switch (saved_.gl) {
      case 0: put(0x0f); break;  // SI
      case 1: put(0x0e); break;  // SO
      case 2: put(0x1b); put('n'); break;
      default: put(0x1b); put('o'); break;
    }
  }
  // Must follow the comparisons, which need the old current_.
  current_ = saved_;
  return out;
}

void CharsetTracker::reset() {
  current_ = Sets{};
  saved_ = Sets{};
}

}  // namespace velmo::emulator
