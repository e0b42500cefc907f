#pragma once
// The emulator's insides, shared by the files that implement it.

#include "emulator/emulator.hpp"
#include "emulator/ground_tracker.hpp"
#include "emulator/history.hpp"
#include "emulator/pen.hpp"
#include "emulator/screen_buffer.hpp"
#include "emulator/vterm_pen.hpp"

#include <vterm.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::emulator {

struct Emulator::Impl {
  Impl(const Config& config, int columns, int lines, std::unique_ptr<EventListener> listener);
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  void send(EventKind kind, std::string text = {});
  bool on_primary() const { return active == &primary; }
  // `count` lines were appended to the history: a scrolled-back view
  // follows its text.
  void lines_entered_history(int count);
  void switch_screen(bool alternate_on);
  // The resize step between libvterm's state and our screens; adjusts
  // `cursor_delta_row` as lines move to or from the history.
  void resize_screens(int lines, int columns, int& cursor_delta_row);
  // Input, with runs of plain ASCII drawn without libvterm where that gives
  // the very same cells (see GroundTracker).
  void feed(const std::uint8_t* bytes, std::size_t size);
  // Every write into libvterm goes through here: callbacks check the
  // lengths libvterm hands them against `writing`.
  void write_to_vterm(const std::uint8_t* bytes, std::size_t size);
  void write_to_vterm(std::string_view bytes) {
    write_to_vterm(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  // Whether a string libvterm passes to a callback can be as long as
  // `length`: no longer than the write in progress or libvterm's own string
  // buffer. libvterm 0.1.4 passes -1 when a string's ST is cut between
  // writes or broken by a control character.
  bool plausible_string_length(std::size_t length) const {
    return length <= std::max(writing, kVtermStringBuffer);
  }
  static constexpr std::size_t kVtermStringBuffer = 64;
  void keep_cursor_on_screen();
  // Draws a run of printable ASCII; returns how many bytes at its end are
  // left for the caller to pass to libvterm with what follows.
  std::size_t draw_ascii_run(const std::uint8_t* bytes, std::size_t size);
  // One pen attribute, from libvterm or from the SGR shortcut.
  void apply_attr(VTermAttr attr, const VTermValue& value);
  // Applies the SGR with parameters params[0, size) without libvterm, after
  // writing before[0, before_size) to it; false (and nothing written) when
  // the SGR is not one of the plain forms.
  bool apply_plain_sgr(const std::uint8_t* params, std::size_t size, const std::uint8_t* before,
                       std::size_t before_size);
  // Writes before[0, before_size) to libvterm, followed by our pen as an SGR
  // if the shortcut has left libvterm's own behind.
  void catch_up_vterm_pen(const std::uint8_t* before = nullptr, std::size_t before_size = 0);
  // The same at the end of the last CSI of the feed, bytes[pending, that
  // end) written first.
  void catch_up_at_csi_end(const std::uint8_t* bytes, std::size_t& pending);
  void probe_colors();

  std::size_t writing = 0;  // the size of the write in progress
  std::uint64_t sequences_cut = 0;  // see Emulator::sequences_cut
  VTerm* vt = nullptr;
  VTermState* state = nullptr;
  ScreenBuffer primary;
  ScreenBuffer alternate;
  ScreenBuffer* active = &primary;
  History history;
  bool fast_text;  // Config::fast_plain_text
  // libvterm 0.1.4 loops forever on REP (CSI b) while the glyph to repeat
  // has no width (none yet, or a lone zero-width character); REP is then
  // cut off.
  int last_glyph_width = 0;
  GroundTracker tracker;
  int display_offset = 0;
  std::optional<grid::SelectionRange> selection;
  Pen pen;
  // libvterm's pen in its own terms; behind ours after shortcut SGRs.
  VtermPen vterm_pen;
  bool vterm_pen_behind = false;
  std::array<VTermColor, 16> ansi_fg{}, ansi_bg{};
  std::array<VTermColor, 256> palette_fg{}, palette_bg{};
  VTermColor default_fg{}, default_bg{};
  VTermColor* probe = nullptr;  // colours reported while probing land here
  VTermColor* probe_end = nullptr;
  std::unique_ptr<EventListener> listener;
  bool reporting = false;  // off while libvterm sets itself up
  int cursor_blink = -1;   // as libvterm last set them
  int cursor_shape = -1;
  std::optional<std::string> title;
  std::vector<std::optional<std::string>> title_stack;
};

// Installs the state callbacks, fallbacks and reply output on `impl.vt`.
void attach_vterm_callbacks(Emulator::Impl& impl);

// Sequences libvterm leaves to us: OSC 52 / 4 / 10-12, CSI t.
int handle_unrecognised_osc(Emulator::Impl& impl, const char* command, std::size_t length);
int handle_unrecognised_csi(Emulator::Impl& impl, const char* leader, const long args[], int argcount,
                            const char* intermed, char command);

}  // namespace velmo::emulator
