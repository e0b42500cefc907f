// Input on its way into libvterm: runs of plain ASCII are drawn directly
// (ascii_runs.cpp), and two faults of libvterm 0.1.4 that would hang or
// corrupt memory are kept away from it.

#include "emulator/emulator_impl.hpp"

#include <string>
#include <utility>

namespace velmo::emulator {
namespace {

bool printable_ascii(std::uint8_t c) { return c >= 0x20 && c < 0x7F; }

}  // namespace

void Emulator::Impl::write_to_vterm(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return;
  const std::size_t outer = std::exchange(writing, size);
  vterm_input_write(vt, reinterpret_cast<const char*>(bytes), size);
  writing = outer;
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
  write_to_vterm(motion);
}

void Emulator::Impl::feed(const std::uint8_t* bytes, std::size_t size) {
  std::size_t pending = 0;  // bytes[pending, i) are followed but not yet written
  std::size_t i = 0;
  tracker.begin_feed();
  while ((i = tracker.follow(bytes, i, size)) < size) {
    if (tracker.stopped_at_sgr()) {
      const std::size_t end = tracker.sgr_end();
      if (apply_plain_sgr(bytes + i + 2, end - i - 3, bytes + pending, i - pending)) {
        pending = end;
      } else if (vterm_pen_behind) {
        // libvterm reports parts of its own pen for other SGRs too. This
        // SGR begins where another CSI ended.
        catch_up_vterm_pen(bytes + pending, i - pending);
        pending = i;
      }
      i = end;
      continue;
    }
    if (tracker.stopped_at_pen_reader()) {
      catch_up_at_csi_end(bytes, pending);
      continue;
    }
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
      catch_up_at_csi_end(bytes, pending);
      write_to_vterm(bytes + pending, i - pending);
      pending = end - draw_ascii_run(bytes + i, end - i);
    }
    i = end;
  }
  if (tracker.last_csi_end() != size) catch_up_at_csi_end(bytes, pending);
  write_to_vterm(bytes + pending, size - pending);
}

void Emulator::Impl::catch_up_at_csi_end(const std::uint8_t* bytes, std::size_t& pending) {
  if (!vterm_pen_behind) return;
  // libvterm takes our pen at the end of the last CSI, the one place where
  // a sequence of our own changes nothing else: text written without what
  // follows it is drawn differently. Nothing since then has been written.
  const std::size_t at = tracker.last_csi_end();
  if (at == GroundTracker::kNoCsi || at < pending) return catch_up_vterm_pen();
  catch_up_vterm_pen(bytes + pending, at - pending);
  pending = at;
}

}  // namespace velmo::emulator
