// Input on its way into libvterm: runs of plain ASCII are drawn directly
// (ascii_runs.cpp), and two faults of libvterm 0.1.4 that would hang or
// corrupt memory are kept away from it.

#include "emulator/emulator_impl.hpp"

#include <string>

namespace velmo::emulator {
namespace {

bool printable_ascii(std::uint8_t c) { return c >= 0x20 && c < 0x7F; }

}  // namespace

void Emulator::Impl::write_to_vterm(const std::uint8_t* bytes, std::size_t size) {
  if (size > 0) vterm_input_write(vt, reinterpret_cast<const char*>(bytes), size);
}

void Emulator::Impl::keep_cursor_on_screen() {
  // libvterm 0.1.4 restores a cursor saved before a resize as it was, even
  // off the screen, and then reads and writes past its line tables. Move it
  // back in with relative motions, which libvterm clamps.
  VTermPos pos;
  vterm_state_get_cursorpos(state, &pos);
  const int lines = active->lines(), columns = active->columns();
  std::string motion;
  // Either motion clamps both coordinates.
  if (pos.row >= lines) motion = "\x1b[" + std::to_string(pos.row - (lines - 1)) + "A";
  else if (pos.col >= columns) motion = "\x1b[" + std::to_string(pos.col - (columns - 1)) + "D";
  if (!motion.empty()) vterm_input_write(vt, motion.data(), motion.size());
}

void Emulator::Impl::feed(const std::uint8_t* bytes, std::size_t size) {
  std::size_t pending = 0;  // bytes[pending, i) are followed but not yet written
  std::size_t i = 0;
  while ((i = tracker.follow(bytes, i, size)) < size) {
    if (tracker.stopped_at_repeat()) {
      // bytes[i] ends a REP: libvterm must have drawn what comes before it
      // to tell whether repeating is safe.
      write_to_vterm(bytes + pending, i - pending);
      const std::uint8_t cancel = 0x18;  // CAN: libvterm drops the sequence
      write_to_vterm(last_glyph_width > 0 ? bytes + i : &cancel, 1);
      pending = ++i;
      continue;
    }
    if (tracker.stopped_at_restore()) {
      write_to_vterm(bytes + pending, i + 1 - pending);
      pending = ++i;
      keep_cursor_on_screen();
      continue;
    }
    std::size_t end = i + 1;
    while (end < size && printable_ascii(bytes[end])) ++end;
    if (fast_text) {
      write_to_vterm(bytes + pending, i - pending);
      pending = end - draw_ascii_run(bytes + i, end - i);
    }
    i = end;
  }
  write_to_vterm(bytes + pending, size - pending);
}

}  // namespace velmo::emulator
