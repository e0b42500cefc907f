#pragma once
// The one framing pass in front of libvterm: follows escape sequences the
// way libvterm 0.1.4's parser frames them, across any split of the input,
// and hands the input on as typed segments (segment.hpp) with the text state
// libvterm will meet (character sets and single shifts, insert mode, margin
// mode), so that what comes after needs no second look at the bytes.
//
// Sequences of up to kMaxRewritten bytes cut by the end of an input wait
// for their rest and go on whole; longer ones pass in parts, marked open.
// A UTF-8 character cut at the end of an input waits for its rest too.
//
// On the way it keeps libvterm 0.1.4 away from its faults:
// - text goes through TextGuard: well-formed UTF-8 only, no C1 controls,
//   no combining marks;
// - a CSI with more than 16 parameters reaches it with its first 16 only:
//   it overruns its parameter array on a 17th;
// - an SGR direct colour in the colon form with a colour-space slot is
//   rewritten to the form it reads right;
// - after every cursor restore (DECRC, "\e[?1048l", "\e[?1049l") the
//   character sets saved with the cursor are issued again, which it does
//   not restore; "\e[s" (no parameters, margin mode off), which it takes for
//   DECSLRM, becomes DECSC, and "\e[u" (no parameters), which it ignores,
//   becomes DECRC;
// - no DCS reaches it as such (it crashes on unknown status requests and
//   sees one cut between writes only in part); the known status requests
//   are issued again whole;
// - REP ("\e[Nb") is dropped unless the last character surely has a width:
//   it loops forever repeating one of no width;
// - an ESC inside an OSC string reaches it only together with the byte
//   after it (it reads past its input on "\e]..\e" NUL "\\");
// - DECALN becomes a segment of its own (it fills the screen one callback
//   per cell), and a RIS right after a RIS is dropped.
// A dropped sequence leaves behind the controls inside it, which libvterm
// runs as they come.

#include "emulator/charset_tracker.hpp"
#include "emulator/segment.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velmo::emulator {

class SequenceScanner {
 public:
  // Sequences longer than this are never rewritten and never held back.
  static constexpr std::size_t kMaxRewritten = 256;

  void scan(std::span<const std::uint8_t> bytes, SegmentSink& sink);
  // libvterm has been made to drop the sequence in progress: so does the
  // scanner, unless none of it has been handed on yet (a sequence held back
  // whole, or the payload of a DCS, which libvterm never sees).
  void drop_written_sequence();
  // Bytes of an unfinished sequence or UTF-8 character held back.
  std::size_t pending_bytes() const { return pending_.size() + utf8_size_; }
  TextState state() const { return {charsets_.gl_ascii(), single_shift_, insert_, margins_}; }

 private:
  enum class State : std::uint8_t { ground, escape, csi, string, string_escape };
  enum class CsiPhase : std::uint8_t { leader, params, intermediates };
  static constexpr std::size_t kInPending = static_cast<std::size_t>(-1);

  struct Scan;  // one call's view of the input and of the run not yet handed on

  void start_escape(Scan& scan, std::size_t at, bool rewritable);
  void escape_byte(Scan& scan, std::uint8_t c);
  void csi_byte(Scan& scan, std::uint8_t c);
  void finish_param();
  void dispatch_escape(Scan& scan, std::uint8_t final);
  void dispatch_csi(Scan& scan, std::uint8_t final);
  // End of a leader-less CSI at `esc` that is whole in the input and needs
  // nothing here but, for an SGR, a segment of its own (digits and ';'
  // only, at most 16 parameters, a final byte not acted on here); 0
  // otherwise.
  static std::size_t plain_csi_end(const std::uint8_t* p, std::size_t esc, std::size_t n);
  // Completes a UTF-8 character held from the last call; false while the
  // input still ends inside it.
  bool complete_utf8(Scan& scan);
  bool holdable() const;
  void release_pending(Scan& scan);
  void to_ground(Scan& scan);
  // The current sequence, from its ESC to the byte at scan.pos; only while
  // rewritable_ (nothing of it handed on yet).
  std::span<const std::uint8_t> sequence_bytes(Scan& scan);
  // The sequence ends here and goes on as `kind`: whole, or (when it went
  // on in parts) its last part.
  void emit_sequence(Scan& scan, SegmentKind kind);
  // The sequence is replaced by `replacement` of `kind`, after the controls
  // inside it.
  void replace_sequence(Scan& scan, SegmentKind kind, std::span<const std::uint8_t> replacement);
  // The sequence is dropped; the controls inside it still run, unless the
  // caller hands them on itself.
  void drop_sequence(Scan& scan, bool keep_controls = true);
  void end_sequence(Scan& scan);
  // The sequence is cut short by an ESC at scan.pos.
  void abandon_sequence(Scan& scan);
  // Whether libvterm is inside a sequence or string after what went on.
  bool vterm_open() const;
  void emit_restore(Scan& scan, std::span<const std::uint8_t> replacement);
  // At the end of a DCS: issues a status request libvterm can answer again.
  void finish_dcs(Scan& scan);
  // An ESC inside an OSC string taken out of the run, to be written with
  // the byte after it; hold_string_esc takes it out.
  bool osc_escape() const { return state_ == State::string_escape && !dcs_ && esc_held_; }
  void hold_string_esc(Scan& scan);
  // Hands on the held ESC after the run (and the '\\' at scan.pos with it
  // when `terminator`).
  void emit_string_esc(Scan& scan, bool terminator);
  void drop_byte(Scan& scan);

  State state_ = State::ground;
  // Current sequence, from its ESC.
  bool rewritable_ = false;      // short enough, and none of it handed on yet
  std::size_t length_ = 0;       // bytes since its ESC
  std::size_t seq_start_ = 0;    // its ESC in this call's input, or kInPending
  std::size_t seq_call_start_ = 0;  // with kInPending: its first byte in this call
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
  std::uint32_t first_value_ = 0;  // libvterm acts on the first parameter of a mode change only
  bool dcs_ = false;                        // the string is a DCS
  bool esc_held_ = false;                   // see osc_escape()
  std::array<std::uint8_t, 4> dcs_payload_{};  // its first bytes, C0 aside
  std::size_t dcs_size_ = 0;                   // up to one past the array

  // libvterm's state that text meets.
  bool margins_ = false;       // DECLRMM: "\e[s" then sets margins
  bool insert_ = false;
  bool single_shift_ = false;
  bool repeatable_ = false;    // REP ("\e[b") is safe after the last character
  CharsetTracker charsets_;
  std::vector<std::uint8_t> pending_;
  std::array<std::uint8_t, 4> utf8_{};  // start of a UTF-8 character cut off
  std::size_t utf8_size_ = 0;
  std::vector<std::uint8_t> rewritten_;
  std::vector<std::uint8_t> controls_;
  std::vector<std::uint8_t> text_;     // a text run with characters left out or replaced
};

}  // namespace velmo::emulator
