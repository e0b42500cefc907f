#pragma once
// Follows the bytes given to libvterm closely enough to tell when a run of
// printable ASCII would be drawn by its state layer exactly as plain cells:
// parser in ground state, UTF-8 decoder between characters, G0..G3 as
// selected into GL plain ASCII, no single shift, no insert mode, no left and
// right margins, no double-width lines. Whenever it cannot be sure, it says
// no; any ESC brings it back in step, since libvterm starts a new escape
// sequence on ESC in every state.

#include <cstddef>
#include <cstdint>

namespace velmo::emulator {

class GroundTracker {
 public:
  // True when the next printable ASCII byte is plain text for libvterm.
  bool plain_text() const { return state_ == State::ground && blockers_ == 0 && utf8_pending_ == 0; }
  // Runs of printable ASCII longer than this are worth drawing directly.
  static constexpr std::size_t kShortRun = 4;
  // Follows bytes[from, size) up to the first run of more than kShortRun
  // printable ASCII bytes met in plain_text(), or the final byte of a REP
  // or of a cursor restore, whose index it returns (size when there is
  // none). A run itself is
  // not followed: plain text changes nothing here.
  std::size_t follow(const std::uint8_t* bytes, std::size_t from, std::size_t size);
  // Whether the last stop of follow() was the final byte of a CSI "b"
  // (REP), which follow() then has followed already.
  bool stopped_at_repeat() const { return stopped_at_repeat_; }
  // Whether the last stop of follow() was the last byte of a cursor restore
  // (DECRC, CSI ? 1048 l, CSI ? 1049 l), followed already.
  bool stopped_at_restore() const { return stopped_at_restore_; }
  // SGR shortcut (sgr_shortcut.cpp): with it on, follow() also stops at the
  // ESC of a CSI ending in 'm' right after another CSI of this feed, and,
  // while libvterm's pen is behind, at the ESC of any sequence that might
  // read, save or change it (anything but a CSI with a final other than h, l, m, s, p,
  // b).
  void enable_sgr_shortcut(bool on) { sgr_shortcut_ = on; }
  void set_pen_behind(bool behind) { pen_behind_ = behind; }
  // While libvterm's pen is behind, every feed began at the end of a CSI.
  void begin_feed() { csi_end_ = pen_behind_ ? 0 : kNoCsi; }
  // Where the last CSI followed in this feed ended (kNoCsi: none).
  std::size_t last_csi_end() const { return csi_end_; }
  static constexpr std::size_t kNoCsi = ~std::size_t{0};
  bool stopped_at_sgr() const { return stopped_at_sgr_; }
  // The index after the SGR stopped at; the tracker is past it either way.
  std::size_t sgr_end() const { return csi_end_; }
  bool stopped_at_pen_reader() const { return stopped_at_pen_reader_; }
  // libvterm was given a whole sequence of our own: it is in ground state.
  void resync_ground() { state_ = State::ground; }
  // Follows one byte that goes to libvterm.
  void consume(std::uint8_t c);

 private:
  enum class State : std::uint8_t { ground, escape, escape_intermediate, csi, osc, dcs, string_escape, unknown };
  enum Blocker : std::uint8_t {
    kCharset = 1 << 0,     // GL is not plain ASCII
    kSingleShift = 1 << 1,
    kInsert = 1 << 2,
    kMargins = 1 << 3,
    kLineSize = 1 << 4,    // a double-width or double-height line was set
    kUtf8 = 1 << 5,        // the decoder is mid-character or out of step
  };

  static std::size_t skip_csi(const std::uint8_t* bytes, std::size_t from, std::size_t size);
  [[gnu::always_inline]] inline void text_byte(std::uint8_t c);
  // text_byte for each of bytes[from, end), all of them 0x80 or above.
  void utf8_run(const std::uint8_t* bytes, std::size_t from, std::size_t end);
  void escape_final(std::uint8_t c);
  void csi_byte(std::uint8_t c);
  void csi_final(std::uint8_t c);
  void start_escape();
  void update_charset_blocker();
  void reset();

  State state_ = State::ground;
  State string_kind_ = State::osc;
  std::uint8_t blockers_ = 0;
  // Escape sequence: the first intermediate, and how many.
  std::uint8_t intermediate_ = 0;
  std::uint8_t intermediates_ = 0;
  // CSI: leader, intermediates, whether the parameters were simple digits
  // and ';', and whether the mode numbers of interest were seen.
  std::uint8_t csi_leader_ = 0;
  bool csi_intermediate_ = false;
  bool csi_plain_ = true;
  std::uint32_t csi_param_ = 0;
  bool csi_saw_4_ = false;
  bool csi_saw_69_ = false;
  bool csi_in_params_ = false;
  // Charsets: bit i set when Gi is plain ASCII; the set shifted into GL.
  std::uint8_t ascii_sets_ = 0x0F;
  std::uint8_t gl_ = 0;
  bool repeat_ = false;  // csi_final saw a REP
  bool stopped_at_repeat_ = false;
  bool restore_ = false;  // escape_final or csi_final saw a cursor restore
  bool stopped_at_restore_ = false;
  bool csi_saw_restore_ = false;
  bool sgr_shortcut_ = false;
  bool pen_behind_ = false;
  bool stopped_at_sgr_ = false;
  bool stopped_at_pen_reader_ = false;
  std::size_t csi_end_ = kNoCsi;  // where the last CSI skipped in this feed ended
  // UTF-8: continuation bytes still expected.
  std::uint8_t utf8_pending_ = 0;
};

}  // namespace velmo::emulator
