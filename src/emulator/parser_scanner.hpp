#pragma once
// Follows escape sequences the way libvterm 0.1.4's parser frames them, so
// that the parser layer sees the same sequences libvterm will act on, across
// any split of the input. It passes the bytes on (mostly untouched, in long
// runs) and reports the synchronized-update markers. It also mends two
// faults of libvterm's state layer by rewriting what it passes on:
// - an SGR direct colour in the colon form with a colour-space slot is
//   rewritten to the form libvterm reads right;
// - after every cursor restore (DECRC "\e8", "\e[?1048l", "\e[?1049l") it
//   re-issues the character sets saved with the cursor. "\e[s" (no
//   parameters, left/right margin mode off), which libvterm takes for DECSLRM,
//   becomes DECSC; "\e[u" (no parameters), which it ignores, gets DECRC.
// A leader-less CSI that an advance cuts off is held back until it ends (at
// most kMaxRewritten bytes; a longer one passes through unchanged). A CSI
// with more than 16 parameters reaches libvterm with its first 16 only:
// libvterm 0.1.4 overruns its parameter array on a 17th. A UTF-8 character
// cut at the end of a call waits for its rest: libvterm 0.1.4 drops one cut
// after other text. A DCS never reaches libvterm 0.1.4 as such (it crashes
// on unknown status requests); the known requests are re-issued whole. REP
// ("\e[Nb") is dropped unless the last character surely has a width:
// libvterm 0.1.4 loops forever repeating one of no width. An ESC inside an
// OSC string reaches libvterm only together with the byte that follows it
// (0.1.4 reads past its input on "\e]..\e" NUL "\\"). Text goes through
// TextGuard: well-formed UTF-8 only, no C1 controls, a few combining marks
// per character. DECALN is handed to the sink instead (libvterm fills the
// screen one callback per cell), and a RIS right after a RIS is dropped.

#include "emulator/parser_charsets.hpp"
#include "emulator/text_guard.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velmo::emulator {

class SequenceSink {
 public:
  // The next bytes for libvterm, in order.
  virtual void write(std::span<const std::uint8_t> bytes) = 0;
  // Called right after the bytes of "\e[?2026h" / "\e[?2026l" were written.
  virtual void sync_begin() = 0;
  virtual void sync_end() = 0;
  // In place of DECALN ("\e#8"), whose final byte is never written: CAN
  // takes its place, and libvterm drops the sequence.
  virtual void screen_alignment() = 0;

 protected:
  ~SequenceSink() = default;
};

class SequenceScanner {
 public:
  // Sequences longer than this are never rewritten and never held back.
  static constexpr std::size_t kMaxRewritten = 256;

  void scan(std::span<const std::uint8_t> bytes, SequenceSink& sink);
  // libvterm has been made to drop the sequence in progress: so does the
  // scanner, unless none of it has been written yet (a sequence held back
  // whole, or the payload of a DCS, which libvterm never sees).
  void drop_written_sequence();
  // Bytes of an unfinished sequence or UTF-8 character held back.
  std::size_t pending_bytes() const { return pending_.size() + utf8_size_; }

 private:
  enum class State : std::uint8_t { ground, escape, csi, string, string_escape };
  enum class CsiPhase : std::uint8_t { leader, params, intermediates };
  static constexpr std::size_t kInPending = static_cast<std::size_t>(-1);

  struct Scan;  // one call's view of the input and its unwritten run

  void start_escape(Scan& scan, std::size_t at, bool rewritable);
  void escape_byte(Scan& scan, std::uint8_t c);
  void csi_byte(Scan& scan, std::uint8_t c);
  void finish_param();
  // Records what matters of parameter `index` (`values`: the sequence is
  // private, so the value itself counts).
  [[gnu::always_inline]] inline void note_param(std::size_t index, bool digits, std::uint64_t value, bool values);
  void dispatch_escape(Scan& scan, std::uint8_t final);
  void dispatch_csi(Scan& scan, std::uint8_t final);
  // End of a leader-less CSI at `esc` that is whole in the input and needs
  // no rewrite (digits and ';' only, at most 16 parameters, a final byte not
  // acted on here); 0 otherwise.
  static std::size_t plain_csi_end(const std::uint8_t* p, std::size_t esc, std::size_t n);
  // Completes a UTF-8 character held from the last call; false while the
  // input still ends inside it.
  bool complete_utf8(Scan& scan);
  // Notes the last character of the text in [scan.text_start, end).
  void note_text(const Scan& scan, std::size_t end);
  bool rewrite_candidate() const;
  void release_pending(Scan& scan);
  void to_ground(Scan& scan);
  // The current sequence, from its ESC to the byte at scan.pos; only while
  // rewritable_ (nothing of it passed on yet).
  std::span<const std::uint8_t> sequence_bytes(Scan& scan);
  void replace_sequence(Scan& scan, std::span<const std::uint8_t> replacement);
  // At the end of a DCS: re-issues a status request libvterm can answer.
  void finish_dcs(Scan& scan);
  // An ESC inside an OSC string taken out of the run, to be written with
  // the byte after it; hold_string_esc takes it out.
  bool osc_escape() const { return state_ == State::string_escape && !dcs_ && esc_held_; }
  void hold_string_esc(Scan& scan);
  // Writes the held ESC after the unwritten run (and the '\\' at scan.pos
  // with it when `terminator`).
  void emit_string_esc(Scan& scan, bool terminator);
  void drop_byte(Scan& scan);
  void emit_after(Scan& scan, std::span<const std::uint8_t> extra);
  void emit_restore(Scan& scan);

  State state_ = State::ground;
  // Current sequence, from its ESC.
  bool rewritable_ = false;      // short enough, and its ESC not yet passed on
  std::size_t length_ = 0;       // bytes since its ESC
  std::size_t seq_start_ = 0;    // its ESC in this call's input, or kInPending
  std::size_t string_esc_ = 0;   // an ESC inside a string, as seq_start_
  // Just after the last RIS of this call (0: the last call ended with one),
  // and whether the current escape sequence began there.
  std::size_t reset_end_ = kInPending;
  bool after_reset_ = false;
  bool escape_after_reset_ = false;
  std::uint8_t esc_intermediate_ = 0;
  std::uint8_t esc_intermediates_ = 0;
  CsiPhase phase_ = CsiPhase::leader;
  std::uint8_t leader_ = 0;
  std::uint8_t leaders_ = 0;
  std::uint8_t csi_intermediate_ = 0;
  std::uint8_t csi_intermediates_ = 0;
  bool colon_ = false;
  bool truncating_ = false;      // parameters past libvterm's 16 are dropped
  bool param_digits_ = false;
  std::uint64_t param_ = 0;
  std::size_t params_ = 0;       // finished parameters
  bool first_missing_ = true;
  std::uint32_t first_value_ = 0;
  bool dcs_ = false;                        // the string is a DCS
  bool esc_held_ = false;                   // see osc_escape()
  std::array<std::uint8_t, 4> dcs_payload_{};  // its first bytes, C0 aside
  std::size_t dcs_size_ = 0;                   // up to one past the array
  bool saw_1048_or_1049_ = false;
  bool saw_69_ = false;

  bool left_right_margins_ = false;
  bool repeatable_ = false;          // REP ("\e[b") is safe after the last character  // DECLRMM: "\e[s" then sets margins
  CharsetTracker charsets_;
  TextGuard text_;
  std::vector<std::uint8_t> pending_;
  std::array<std::uint8_t, 4> utf8_{};  // start of a UTF-8 character cut off
  std::size_t utf8_size_ = 0;
  std::vector<std::uint8_t> rewritten_;
};

}  // namespace velmo::emulator
