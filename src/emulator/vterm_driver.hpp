#pragma once
// libvterm's state layer (modes, charsets, pen, cursor, margins, replies)
// driving the screen model through its callbacks. Segments from the
// scanner come in; text and plain SGRs are applied without libvterm where
// that gives the very same cells, everything else is written to it.
//
// What the driver keeps away from libvterm 0.1.4 besides what the scanner
// does: a cursor restored off the screen (it saved one before a resize and
// then reads and writes past its line tables) is brought back onto it; the
// pen it is given back after SGRs applied here never carries more than 16
// parameters; strings it hands its callbacks are not read past the write
// they came in; no write puts more than a few KiB of text on its stack.

#include "emulator/pen.hpp"
#include "emulator/screen/screen_model.hpp"
#include "emulator/segment.hpp"
#include "emulator/terminal_properties.hpp"
#include "emulator/vterm_pen.hpp"

#include <vterm.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace velmo::emulator {

class VtermDriver {
 public:
  // `fast`: the fast paths (text, SGR, the alignment pattern); off only to
  // compare both ways.
  VtermDriver(ScreenModel& screen, TerminalProperties& properties, bool fast);
  ~VtermDriver();
  VtermDriver(const VtermDriver&) = delete;
  VtermDriver& operator=(const VtermDriver&) = delete;

  void apply(const Segment& segment);
  // Writes what is queued for libvterm: the screen is up to date.
  void flush();
  grid::Point cursor() const;
  // Resizes the screen model and libvterm together (screen_model.hpp says
  // how); to the same size it does nothing.
  void resize(int columns, int lines);
  // How many times resize() cut a sequence libvterm was in the middle of
  // (its own sequences end it): the scanner must then drop it too.
  std::uint64_t sequences_cut() const { return sequences_cut_; }
  // Callbacks. One per glyph or operation: small, allocating nothing.
  void put_glyph(const VTermGlyphInfo& info, VTermPos pos);
  void move_cursor(VTermPos pos);
  void scroll_rect(VTermRect rect, int downward, int rightward);
  void move_rect(VTermRect dest, VTermRect src);
  void erase(VTermRect rect);
  void init_pen() { pen_ = Pen{}; }
  void set_pen_attr(VTermAttr attr, const VTermValue& value);
  bool set_term_prop(VTermProp prop, const VTermValue& value);
  void bell() { properties_.send(EventKind::bell); }
  void output(std::string_view bytes) { properties_.send(EventKind::pty_write, std::string(bytes)); }
  bool unrecognised_osc(const char* command, std::size_t length);
  bool unrecognised_csi(const char* leader, const long args[], int argcount, const char* intermed, char command);

 private:
  // Libvterm gets at most this much a write: it puts each write's text on
  // the stack, four bytes a character, and a JVM thread has 1 MiB of it.
  static constexpr std::size_t kPiece = 4096;
  // libvterm's own buffer for strings: what its callbacks get is never
  // longer than this or the write in progress.
  static constexpr std::size_t kVtermStringBuffer = 64;

  void queue(std::span<const std::uint8_t> bytes);
  void write(std::span<const std::uint8_t> bytes);
  void write(std::string_view bytes) { write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}); }
  void text(const Segment& segment);
  void text_through_vterm(const Segment& segment);
  template <bool kAscii>
  void draw_text(std::span<const std::uint8_t> bytes);
  void sgr(std::span<const std::uint8_t> bytes);
  void sgr_through_vterm(std::span<const std::uint8_t> bytes);
  // An SGR with colons or other bytes in it: only SGR 58 is taken out here.
  void sgr_in_other_form(std::span<const std::uint8_t> bytes);
  // Applies the plain SGR with parameters `args` here; false when one of
  // them is not a form whose meaning to libvterm 0.1.4 is certain.
  bool apply_sgr(std::span<const long> args);
  void catch_up_pen();
  void after_restore();
  void screen_alignment();
  void probe_colors();
  // Whether the cursor waits to wrap (libvterm does not say): a screen one
  // column wider moves such a cursor one column right.
  bool pending_wrap();
  void set_cursor(CursorPlace place);
  CursorPlace cursor_place() const;
  grid::Cell style();

  ScreenModel& screen_;
  TerminalProperties& properties_;
  bool fast_;
  VTerm* vt_ = nullptr;
  VTermState* state_ = nullptr;

  std::array<std::uint8_t, kPiece> queue_;  // bytes for libvterm, not yet written
  std::size_t queued_ = 0;
  std::size_t writing_ = 0;               // the size of the write in progress
  bool open_ = false;                     // libvterm is inside a sequence
  bool resizing_ = false;                 // libvterm's resize, by us
  bool muted_ = false;                    // a write of ours that changes no cell
  bool detect_wraps_ = true;              // off while libvterm draws the alignment pattern
  std::uint64_t sequences_cut_ = 0;
  bool saved_moved_ = false;              // a resize moved the saved cursor

  // The last glyph, to tell where text wrapped to the next row.
  struct LastGlyph {
    bool valid = false;
    int row = 0;
    int column = 0;
    int end = 0;        // the column after it
    int width = 0;      // of its row
    int scrolls = 0;    // line feeds that scrolled it up since
    bool scrolled_off = false;  // the last of them sent it into the history
  };
  LastGlyph last_;
  // Only a glyph that ends within a wide character's width of its row's
  // end can be the one the next glyph wraps after; no other is followed.
  static bool may_wrap_after(int end, int row_width) { return end + 2 > row_width; }
  std::vector<int> alignment_widths_;

  Pen pen_;
  // libvterm's pen in its own terms; behind ours after SGRs applied here.
  VtermPen vterm_pen_;
  bool pen_behind_ = false;
  // The colours libvterm gives each SGR colour form, learnt from it.
  std::array<VTermColor, 16> ansi_fg_{}, ansi_bg_{};
  std::array<VTermColor, 256> palette_fg_{}, palette_bg_{};
  VTermColor default_fg_{}, default_bg_{};
  VTermColor* probe_ = nullptr;  // colours reported while probing land here
  VTermColor* probe_end_ = nullptr;
};

}  // namespace velmo::emulator
