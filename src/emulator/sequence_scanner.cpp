#include "emulator/sequence_scanner.hpp"

#include "base/utf8.hpp"
#include "emulator/sgr_colors.hpp"
#include "emulator/text_guard.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmo::emulator {
namespace {

constexpr std::uint8_t kEsc = 0x1b;
constexpr std::uint32_t kMissingParam = 0x7fffffff;
// libvterm 0.1.4 has room for 16 parameters of a CSI.
constexpr std::size_t kVtermMaxParams = 16;
constexpr std::array<std::uint8_t, 1> kCancel{0x18};  // CAN: libvterm drops the sequence it is in

bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }
// Few bits are set: no popcount instruction is assumed (x86-64 baseline).
std::size_t set_bits(unsigned mask) {
  std::size_t count = 0;
  for (; mask != 0; mask &= mask - 1) ++count;
  return count;
}

bool is_continuation(std::uint8_t c) { return (c & 0xc0) == 0x80; }

// The last character of well-formed UTF-8 text.
char32_t last_character(std::span<const std::uint8_t> text) {
  std::size_t start = text.size() - 1;
  while (start > 0 && text.size() - start < 4 && is_continuation(text[start])) --start;
  return base::decode_utf8(text.subspan(start)).code_point;
}

// Whether libvterm 0.1.4 surely gives `cp` a width of at least one column:
// ASCII and the scripts and symbols terminals repeat in practice. Its REP
// loops forever after a character of no width.
bool surely_has_width(char32_t cp) {
  return (cp >= 0x20 && cp <= 0x7e) || (cp >= 0xa0 && cp <= 0x2ff) || (cp >= 0x370 && cp <= 0x482) ||
         (cp >= 0x2100 && cp <= 0x2bff) || (cp >= 0x3000 && cp <= 0x3029) || (cp >= 0x3040 && cp <= 0x3098) ||
         (cp >= 0x309b && cp <= 0x9fff) || (cp >= 0xac00 && cp <= 0xd7a3) || (cp >= 0xff01 && cp <= 0xff60) ||
         (cp >= 0x1f300 && cp <= 0x1f6ff) || (cp >= 0x1f900 && cp <= 0x1f9ff);
}

// C0 controls that libvterm runs from inside a sequence (NUL it ignores).
void append_controls(std::span<const std::uint8_t> sequence, std::vector<std::uint8_t>& out) {
  for (std::size_t i = 1; i < sequence.size(); ++i)
    if (sequence[i] < 0x20 && sequence[i] != 0x00 && sequence[i] != kEsc) out.push_back(sequence[i]);
}

}  // namespace

struct SequenceScanner::Scan {
  std::span<const std::uint8_t> in;
  SegmentSink& sink;
  SequenceScanner& scanner;
  std::size_t pos = 0;        // the byte being looked at
  // The run not yet handed on: bytes [run_start, pos) of `in`, all text or
  // all other (the bytes of a sequence held back whole are in no run).
  std::size_t run_start = 0;
  bool in_text = false;
  bool copying = false;       // a text run: scanner.text_ holds it up to run_start
  bool ascii = true;          // a text run: printable ASCII only
  std::size_t appended = 0;   // bytes of `in` added to a sequence held from an earlier call

  void segment(SegmentKind kind, std::span<const std::uint8_t> bytes) {
    segment(kind, bytes, kind == SegmentKind::other && scanner.vterm_open());
  }
  void segment(SegmentKind kind, std::span<const std::uint8_t> bytes, bool open) {
    if (bytes.empty() && kind != SegmentKind::screen_alignment) return;
    sink.segment(Segment{.kind = kind, .open = open, .state = scanner.state(), .bytes = bytes});
  }
  void text_segment(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    sink.segment(Segment{.kind = SegmentKind::text, .ascii = ascii, .state = scanner.state(), .bytes = bytes});
    scanner.single_shift_ = false;
    scanner.repeatable_ = surely_has_width(last_character(bytes));
  }
  // Hands on the run up to `end`; what follows starts a new one.
  void flush(std::size_t end) {
    if (in_text) {
      if (copying) {
        scanner.text_.insert(scanner.text_.end(), in.begin() + static_cast<std::ptrdiff_t>(run_start),
                             in.begin() + static_cast<std::ptrdiff_t>(end));
        text_segment(scanner.text_);
      } else {
        text_segment(in.subspan(run_start, end - run_start));
      }
    } else if (end > run_start) {
      segment(SegmentKind::other, in.subspan(run_start, end - run_start));
    }
    run_start = end;
    in_text = copying = false;
    ascii = true;
  }
  // Bytes [pos, end) are text.
  void text(std::size_t end, bool text_ascii) {
    start_text();
    ascii = ascii && text_ascii;
    pos = end;
  }
  // The text run goes on without bytes [pos, pos + length), with
  // `replacement` in their place.
  void replace_text(std::size_t length, std::span<const std::uint8_t> replacement) {
    start_text();
    if (!copying) scanner.text_.clear();
    scanner.text_.insert(scanner.text_.end(), in.begin() + static_cast<std::ptrdiff_t>(run_start),
                         in.begin() + static_cast<std::ptrdiff_t>(pos));
    scanner.text_.insert(scanner.text_.end(), replacement.begin(), replacement.end());
    if (!replacement.empty()) ascii = false;
    copying = true;
    pos += length;
    run_start = pos;
  }
  void start_text() {
    if (in_text) return;
    flush(pos);
    in_text = true;
  }
  // The byte at `at` and what follows are not text.
  void end_text(std::size_t at) {
    if (in_text) flush(at);
  }
};

void SequenceScanner::scan(std::span<const std::uint8_t> bytes, SegmentSink& sink) {
  Scan s{bytes, sink, *this};
  reset_end_ = after_reset_ ? 0 : kInPending;
  const std::uint8_t* const p = bytes.data();
  const std::size_t n = bytes.size();
  if (utf8_size_ != 0 && !complete_utf8(s)) return;
  while (s.pos < n) {
    if (state_ == State::ground) {
      const TextGuard::Found found = TextGuard::next(p, s.pos, n);
      if (found.at > s.pos) {
        // A few ASCII characters between controls and sequences in plain
        // character sets (the driver only queues them) stay in the run of
        // other bytes: one hand-off instead of three.
        if (!s.in_text && found.ascii && found.at - s.pos <= kShortText && found.stop == TextGuard::Stop::control &&
            !single_shift_ && charsets_.gl_ascii()) {
          repeatable_ = true;
          s.pos = found.at;
        } else {
          s.text(found.at, found.ascii);
        }
      }
      if (found.stop == TextGuard::Stop::end) {
        // libvterm 0.1.4 loses a UTF-8 character cut after other text: the
        // start of one waits here for the rest.
        std::copy(p + found.at, p + n, utf8_.begin());
        utf8_size_ = n - found.at;
        s.flush(found.at);
        s.run_start = s.pos = n;
        break;
      }
      if (found.stop == TextGuard::Stop::replace) {
        s.replace_text(found.length, TextGuard::kReplacement);
        continue;
      }
      if (found.stop == TextGuard::Stop::drop) {
        s.replace_text(found.length, {});
        continue;
      }
      const std::uint8_t c = p[s.pos];
      s.end_text(s.pos);
      if (c == kEsc) {
        if (const std::size_t end = plain_csi_end(p, s.pos, n)) {
          // A whole CSI that needs nothing from us; an SGR goes on alone.
          if (p[end - 1] == 'm') {
            s.flush(s.pos);
            s.segment(SegmentKind::sgr, bytes.subspan(s.pos, end - s.pos));
            s.run_start = end;
          }
          s.pos = end;
          continue;
        }
        start_escape(s, s.pos, true);
      } else {
        if ((c & 0xfe) == 0x0e) charsets_.lock_shift(c == 0x0e ? 1 : 0);
      }
      ++s.pos;
      continue;
    }

    if (state_ == State::csi && phase_ != CsiPhase::intermediates && !truncating_) {
      // Most CSI bytes are digits and separators: one tight loop, on locals
      // (the input bytes may alias members as far as the compiler knows).
      std::size_t i = s.pos;
      std::uint64_t param = param_;
      bool digits = param_digits_;
      std::size_t params = params_;
      bool colon = colon_;
      while (i < n) {
        const std::uint8_t c = p[i];
        if (static_cast<unsigned>(c - '0') < 10u) {
          param = param * 10 + (c - '0');
          digits = true;
        } else if ((c == ';' || c == ':') && params + 1 < kVtermMaxParams) {
          colon |= c == ':';
          if (params == 0) {
            first_missing_ = !digits;
            first_value_ = digits ? static_cast<std::uint32_t>(param & 0x7fffffff) : kMissingParam;
          }
          ++params;
          param = 0;
          digits = false;
        } else {
          break;
        }
        ++i;
      }
      if (i != s.pos) phase_ = CsiPhase::params;
      param_ = param;
      param_digits_ = digits;
      params_ = params;
      colon_ = colon;
      length_ += i - s.pos;
      s.pos = i;
      if (length_ > kMaxRewritten && rewritable_) {
        release_pending(s);
        rewritable_ = false;
      }
      if (s.pos == n) break;
    }

    const std::uint8_t c = p[s.pos];
    if ((state_ == State::escape || state_ == State::csi) && ++length_ > kMaxRewritten && rewritable_) {
      release_pending(s);
      rewritable_ = false;
    }
    if (c >= 0x20 && c != 0x7f) {
      switch (state_) {
        case State::escape: escape_byte(s, c); break;
        case State::csi: csi_byte(s, c); break;
        case State::string:
          if (dcs_) {
            if (dcs_size_ < dcs_payload_.size()) dcs_payload_[dcs_size_] = c;
            if (dcs_size_ <= dcs_payload_.size()) ++dcs_size_;
            drop_byte(s);
          }
          break;
        case State::string_escape:
          if (c == '\\') {
            if (dcs_) {
              // The ST of a DCS goes no further: libvterm never saw the DCS,
              // it is in ground state.
              s.flush(esc_held_ ? s.pos : string_esc_);
              s.run_start = s.pos + 1;
              finish_dcs(s);
            } else if (esc_held_) {
              emit_string_esc(s, true);
            }
            to_ground(s);
          } else {
            // The string is dropped; its ESC starts an escape sequence. For
            // an OSC libvterm is told with CAN, so that the sequence starts
            // where it is in ground state, as any other.
            if (esc_held_) {
              s.flush(s.pos);
              if (!dcs_) s.segment(SegmentKind::other, kCancel);
              start_escape(s, kInPending, true);
              pending_.assign({kEsc});
              seq_call_start_ = s.pos;
            } else {
              s.flush(string_esc_);
              if (!dcs_) s.segment(SegmentKind::other, kCancel);
              start_escape(s, string_esc_, true);
            }
            length_ = 2;
            escape_byte(s, c);
          }
          break;
        case State::ground: break;
      }
    } else if (c == 0x00 || c == 0x7f) {
      // libvterm ignores NUL and DEL everywhere.
      if (state_ == State::string_escape) hold_string_esc(s);
      if ((state_ == State::string && dcs_) || osc_escape()) drop_byte(s);
    } else if (c == 0x18 || c == 0x1a) {
      if (state_ == State::string_escape) hold_string_esc(s);  // it goes with the string
      to_ground(s);  // CAN, SUB
    } else if (c == kEsc) {
      if (state_ == State::string) {
        state_ = State::string_escape;
        string_esc_ = s.pos;
        esc_held_ = false;
      } else {
        if (state_ == State::string_escape) {
          // The held ESC and its string are dropped, in libvterm too.
          hold_string_esc(s);
          s.flush(s.pos);
          if (!dcs_) s.segment(SegmentKind::other, kCancel);
        } else if (state_ == State::escape || state_ == State::csi) {
          abandon_sequence(s);
        }
        start_escape(s, s.pos, true);
      }
    } else if (state_ == State::string_escape) {
      // A control between the ESC and the '\\' of an ST: libvterm 0.1.4
      // then reads past its input. The ESC waits for its partner; the
      // control runs before it (in an OSC, BEL, which would end the string,
      // is dropped).
      hold_string_esc(s);
      if (c == 0x07 && !dcs_) {
        drop_byte(s);
      } else if (c == 0x0e || c == 0x0f) {
        charsets_.lock_shift(c == 0x0e ? 1 : 0);
      }
    } else if (c == 0x07 && state_ == State::string) {
      if (dcs_) {
        drop_byte(s);
        finish_dcs(s);
      }
      to_ground(s);  // BEL ends a string
    } else {
      // Other C0 controls run at once, in any state, and leave it as it is.
      if (c == 0x0e || c == 0x0f) charsets_.lock_shift(c == 0x0e ? 1 : 0);
    }
    ++s.pos;
  }

  if (state_ != State::ground && holdable()) {
    if (seq_start_ == kInPending) {
      pending_.insert(pending_.end(), p + seq_call_start_, p + n);
    } else {
      s.flush(seq_start_);
      pending_.assign(p + seq_start_, p + n);
    }
  } else {
    if (state_ == State::string_escape) hold_string_esc(s);
    rewritable_ = false;
    s.flush(n);
  }
  seq_start_ = kInPending;
  seq_call_start_ = 0;
  string_esc_ = kInPending;
  after_reset_ = reset_end_ == n;
}

void SequenceScanner::drop_written_sequence() {
  // The payload of a DCS never reaches libvterm (an ESC inside one does).
  if (state_ == State::ground || (state_ == State::string && dcs_)) return;
  // Between calls a sequence is still whole only while all of it waits in
  // pending_.
  if ((state_ == State::escape || state_ == State::csi) && rewritable_) return;
  state_ = State::ground;
  pending_.clear();
  rewritable_ = false;
  dcs_ = false;
  esc_held_ = false;
}

std::size_t SequenceScanner::plain_csi_end(const std::uint8_t* p, std::size_t esc, std::size_t n) {
  std::size_t i = esc + 1;
  if (i >= n || p[i] != '[') return 0;
  ++i;
  std::size_t separators = 0;
#if defined(__SSE2__)
  // Sixteen parameter bytes at a time: digits and ';' run on.
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i semicolon = _mm_set1_epi8(';');
  while (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i offset = _mm_sub_epi8(v, zero);
    const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(offset, nine), offset);
    const __m128i semi = _mm_cmpeq_epi8(v, semicolon);
    const unsigned run = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(digit, semi)));
    const unsigned semis = static_cast<unsigned>(_mm_movemask_epi8(semi));
    if (run != 0xffff) {
      const unsigned length = static_cast<unsigned>(__builtin_ctz(~run));
      separators += set_bits(semis & ((1u << length) - 1));
      i += length;
      break;
    }
    separators += set_bits(semis);
    i += 16;
  }
#endif
  while (i < n) {
    const std::uint8_t c = p[i];
    if (static_cast<unsigned>(c - '0') < 10u) {
      ++i;
    } else if (c == ';') {
      ++separators;
      ++i;
    } else {
      break;
    }
  }
  if (i >= n || separators + 1 >= kVtermMaxParams) return 0;
  const std::uint8_t final = p[i];
  // Leaders, colons, intermediates, controls and the finals acted on here
  // go the long way.
  if (final < 0x40 || final > 0x7e || final == 's' || final == 'u' || final == 'b' || final == 'h' ||
      final == 'l')
    return 0;
  return i + 1;
}

bool SequenceScanner::complete_utf8(Scan& scan) {
  // The held start and what follows it, as far as one character reaches.
  std::array<std::uint8_t, 4> bytes{};
  std::copy_n(utf8_.begin(), utf8_size_, bytes.begin());
  const std::size_t extra = std::min(bytes.size() - utf8_size_, scan.in.size());
  std::copy_n(scan.in.begin(), extra, bytes.begin() + static_cast<std::ptrdiff_t>(utf8_size_));
  const TextGuard::Found found = TextGuard::examine(bytes.data(), utf8_size_ + extra);
  if (found.stop == TextGuard::Stop::end) {  // still cut
    std::copy_n(bytes.begin(), utf8_size_ + extra, utf8_.begin());
    utf8_size_ += extra;
    return false;
  }
  // The held bytes were a valid start, so the character or the ill-formed
  // part reaches at least to their end. It begins a text run of its own.
  const std::size_t taken = found.length - utf8_size_;
  text_.clear();
  if (found.stop == TextGuard::Stop::keep) {
    text_.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(found.length));
  } else if (found.stop == TextGuard::Stop::replace) {
    text_.assign(std::begin(TextGuard::kReplacement), std::end(TextGuard::kReplacement));
  }
  utf8_size_ = 0;
  scan.in_text = scan.copying = true;
  scan.ascii = false;
  scan.pos = scan.run_start = taken;
  return true;
}

bool SequenceScanner::holdable() const {
  return rewritable_ && (state_ == State::escape || state_ == State::csi);
}

void SequenceScanner::release_pending(Scan& scan) {
  if (pending_.empty()) return;
  scan.segment(SegmentKind::other, pending_, true);
  pending_.clear();
}

void SequenceScanner::to_ground(Scan& scan) {
  release_pending(scan);
  state_ = State::ground;
}

void SequenceScanner::start_escape(Scan& scan, std::size_t at, bool rewritable) {
  release_pending(scan);
  state_ = State::escape;
  escape_after_reset_ = at == reset_end_ && at != kInPending;
  seq_start_ = at;
  rewritable_ = rewritable;
  dcs_ = false;
  length_ = 1;
  esc_intermediate_ = 0;
  esc_intermediates_ = 0;
}

void SequenceScanner::escape_byte(Scan& scan, std::uint8_t c) {
  if (c == '[') {
    state_ = State::csi;
    phase_ = CsiPhase::leader;
    leader_ = 0;
    leaders_ = 0;
    csi_intermediate_ = 0;
    csi_intermediates_ = 0;
    colon_ = false;
    truncating_ = false;
    param_digits_ = false;
    param_ = 0;
    params_ = 0;
    first_missing_ = true;
    first_value_ = kMissingParam;
    return;
  }
  if (c == ']') {  // OSC
    release_pending(scan);
    rewritable_ = false;
    state_ = State::string;
    dcs_ = false;
    return;
  }
  if (c == 'P') {
    // libvterm 0.1.4 crashes on a status request ("\eP$q...") it does not
    // know, and sees a DCS cut between feeds only in part; it does nothing
    // else with a DCS. So none reaches it as such: CAN replaces the 'P' and
    // the payload is dropped; a known request is re-issued whole at its end.
    release_pending(scan);
    rewritable_ = false;
    scan.flush(scan.pos);
    scan.segment(SegmentKind::other, kCancel);
    scan.run_start = scan.pos + 1;
    state_ = State::string;
    dcs_ = true;
    dcs_size_ = 0;
    return;
  }
  if (c >= 0x20 && c <= 0x2f) {
    if (esc_intermediates_ == 0) esc_intermediate_ = c;
    if (esc_intermediates_ < 0xff) ++esc_intermediates_;
    return;
  }
  if (c >= 0x30 && c <= 0x7e) dispatch_escape(scan, c);
  // libvterm passes over any other byte inside an escape sequence.
}

void SequenceScanner::dispatch_escape(Scan& scan, std::uint8_t final) {
  state_ = State::ground;
  if (esc_intermediates_ == 0) {
    switch (final) {
      case '7':
        charsets_.save();
        return emit_sequence(scan, SegmentKind::save_cursor);
      case '8': return emit_restore(scan, {});
      case 'c':
        if (escape_after_reset_ && length_ == 2) {
          // RIS right after RIS changes nothing, and each costs libvterm
          // a pass over the tab stops and line sizes.
          drop_sequence(scan);
          reset_end_ = scan.pos + 1;
          return;
        }
        charsets_.reset();
        margins_ = insert_ = single_shift_ = false;
        reset_end_ = scan.pos + 1;
        break;
      case 'N':
      case 'O': single_shift_ = true; break;
      case 'n': charsets_.lock_shift(2); break;
      case 'o': charsets_.lock_shift(3); break;
      default: break;
    }
  } else if (esc_intermediates_ == 1 && esc_intermediate_ >= '(' && esc_intermediate_ <= '+') {
    charsets_.designate(esc_intermediate_ - '(', final);
  } else if (esc_intermediates_ == 1 && esc_intermediate_ == '#' && final == '8') {
    // DECALN: libvterm 0.1.4 fills the screen one callback per cell, which
    // a flood of them turns into a stall; the emulator does it in one pass.
    drop_sequence(scan);
    scan.segment(SegmentKind::screen_alignment, {});
    return;
  }
  emit_sequence(scan, SegmentKind::other);
}

void SequenceScanner::csi_byte(Scan& scan, std::uint8_t c) {
  switch (phase_) {
    case CsiPhase::leader:
      if (c >= 0x3c && c <= 0x3f) {
        if (leaders_ == 0) leader_ = c;
        if (leaders_ < 0xff) ++leaders_;
        return;
      }
      phase_ = CsiPhase::params;
      [[fallthrough]];
    case CsiPhase::params:
      if (is_digit(c)) {
        if (truncating_) return drop_byte(scan);
        param_ = param_ * 10 + (c - '0');
        param_digits_ = true;
        return;
      }
      if (c == ':' || c == ';') {
        if (truncating_) return drop_byte(scan);
        if (c == ':') colon_ = true;
        finish_param();
        if (params_ >= kVtermMaxParams) {
          // libvterm 0.1.4 writes a 17th parameter past its array and
          // corrupts itself: it gets the first 16 only.
          release_pending(scan);
          rewritable_ = false;
          truncating_ = true;
          drop_byte(scan);
        }
        return;
      }
      if (!truncating_) finish_param();
      phase_ = CsiPhase::intermediates;
      [[fallthrough]];
    case CsiPhase::intermediates:
      if (c >= 0x20 && c <= 0x2f) {
        if (csi_intermediates_ == 0) csi_intermediate_ = c;
        if (csi_intermediates_ < 0xff) ++csi_intermediates_;
        return;
      }
      if (c >= 0x40 && c <= 0x7e) {
        dispatch_csi(scan, c);
        return;
      }
      // libvterm drops an invalid sequence with this byte.
      emit_sequence(scan, SegmentKind::other);
      state_ = State::ground;
      return;
  }
}

void SequenceScanner::finish_param() {
  if (params_ == 0) {
    first_missing_ = !param_digits_;
    first_value_ = param_digits_ ? static_cast<std::uint32_t>(param_ & 0x7fffffff) : kMissingParam;
  }
  ++params_;
  param_ = 0;
  param_digits_ = false;
}

void SequenceScanner::dispatch_csi(Scan& scan, std::uint8_t final) {
  state_ = State::ground;
  const bool no_params = params_ == 1 && first_missing_;
  if (leaders_ == 0 && csi_intermediates_ == 0) {
    switch (final) {
      case 'm':
        if (colon_ && rewritable_) {
          const auto sequence = sequence_bytes(scan);
          if (rewrite_sgr_colors(sequence, rewritten_)) {
            // The rewrite holds the controls inside the sequence.
            drop_sequence(scan, false);
            return scan.segment(SegmentKind::sgr, rewritten_);
          }
        }
        return emit_sequence(scan, SegmentKind::sgr);
      case 'b':
        // REP after no character, or one of no width: libvterm 0.1.4 would
        // loop forever.
        if (!repeatable_) return drop_sequence(scan);
        break;
      case 's':
        if (!no_params || margins_) break;
        // libvterm takes it for DECSLRM and homes the cursor; xterm saves.
        charsets_.save();
        {
          static constexpr std::array<std::uint8_t, 2> kSaveCursor{kEsc, '7'};
          return replace_sequence(scan, SegmentKind::save_cursor, kSaveCursor);
        }
      case 'u':
        if (!no_params) break;
        {
          static constexpr std::array<std::uint8_t, 2> kRestoreCursor{kEsc, '8'};
          return emit_restore(scan, kRestoreCursor);
        }
      case 'h':
      case 'l':
        if (!first_missing_ && first_value_ == 4) insert_ = final == 'h';
        break;
      default: break;
    }
  } else if (leaders_ == 1 && leader_ == '?' && csi_intermediates_ == 0 && (final == 'h' || final == 'l')) {
    // libvterm 0.1.4 acts on the first mode of the list only.
    const bool set = final == 'h';
    if (!first_missing_ && first_value_ == 69) margins_ = set;
    if (params_ == 1 && !colon_ && first_value_ == 2026) {
      // Not for libvterm, which does not know it.
      drop_sequence(scan);
      if (set) {
        scan.sink.sync_begin();
      } else {
        scan.sink.sync_end();
      }
      return;
    }
    if (!first_missing_ && (first_value_ == 1048 || first_value_ == 1049)) {
      if (!set) return emit_restore(scan, {});
      charsets_.save();
      return emit_sequence(scan, SegmentKind::save_cursor);
    }
  }
  emit_sequence(scan, SegmentKind::other);
}

std::span<const std::uint8_t> SequenceScanner::sequence_bytes(Scan& scan) {
  if (seq_start_ != kInPending) return scan.in.subspan(seq_start_, scan.pos + 1 - seq_start_);
  // Held from an earlier call: what this call adds goes on once.
  const std::size_t from = std::max(seq_call_start_, scan.appended);
  if (scan.pos + 1 > from)
    pending_.insert(pending_.end(), scan.in.begin() + static_cast<std::ptrdiff_t>(from),
                    scan.in.begin() + static_cast<std::ptrdiff_t>(scan.pos + 1));
  scan.appended = scan.pos + 1;
  return pending_;
}

// The sequence is done with; what follows it starts a new run.
void SequenceScanner::end_sequence(Scan& scan) {
  pending_.clear();
  scan.run_start = scan.pos + 1;
  rewritable_ = false;
}

void SequenceScanner::emit_sequence(Scan& scan, SegmentKind kind) {
  if (!rewritable_) {
    // It went on in parts; a restore still needs its segment, for what
    // comes after it.
    if (kind == SegmentKind::restore_cursor) {
      scan.flush(scan.pos + 1);
    }
    return;
  }
  if (kind == SegmentKind::other && seq_start_ != kInPending) return;  // it stays in the run
  const auto sequence = sequence_bytes(scan);
  if (seq_start_ != kInPending) scan.flush(seq_start_);
  scan.segment(kind, sequence);
  end_sequence(scan);
}

void SequenceScanner::replace_sequence(Scan& scan, SegmentKind kind, std::span<const std::uint8_t> replacement) {
  drop_sequence(scan);
  scan.segment(kind, replacement);
}

void SequenceScanner::drop_sequence(Scan& scan, bool keep_controls) {
  if (!rewritable_) {
    // Parts of it went on already: CAN in place of its last byte drops it
    // in libvterm.
    scan.flush(scan.pos);
    scan.segment(SegmentKind::other, kCancel);
    scan.run_start = scan.pos + 1;
    return;
  }
  const auto sequence = sequence_bytes(scan);
  if (seq_start_ != kInPending) scan.flush(seq_start_);
  controls_.clear();
  if (keep_controls) append_controls(sequence, controls_);
  scan.segment(SegmentKind::other, controls_);
  end_sequence(scan);
}

void SequenceScanner::abandon_sequence(Scan& scan) {
  // libvterm drops a sequence that an ESC interrupts. One none of which went
  // on is left out (the controls inside it still run); one that went on in
  // parts is ended with CAN, so that the next starts in ground state too.
  if (!rewritable_) {
    scan.flush(scan.pos);
    scan.segment(SegmentKind::other, kCancel);
    return;
  }
  std::span<const std::uint8_t> sequence;
  if (seq_start_ != kInPending) {
    scan.flush(seq_start_);
    sequence = scan.in.subspan(seq_start_, scan.pos - seq_start_);
  } else {
    const std::size_t from = std::max(seq_call_start_, scan.appended);
    pending_.insert(pending_.end(), scan.in.begin() + static_cast<std::ptrdiff_t>(from),
                    scan.in.begin() + static_cast<std::ptrdiff_t>(scan.pos));
    scan.appended = scan.pos;
    sequence = pending_;
  }
  controls_.clear();
  append_controls(sequence, controls_);
  scan.segment(SegmentKind::other, controls_);
  pending_.clear();
  scan.run_start = scan.pos;
  rewritable_ = false;
}

void SequenceScanner::emit_restore(Scan& scan, std::span<const std::uint8_t> replacement) {
  if (replacement.empty()) {
    emit_sequence(scan, SegmentKind::restore_cursor);
  } else {
    // The sequence itself changes nothing in libvterm: its replacement
    // takes its place.
    replace_sequence(scan, SegmentKind::restore_cursor, replacement);
  }
  const auto restore = charsets_.restore();
  scan.segment(SegmentKind::other, std::span<const std::uint8_t>(restore.bytes.data(), restore.size));
}

void SequenceScanner::finish_dcs(Scan& scan) {
  // The status requests libvterm 0.1.4 answers without harm.
  static constexpr std::string_view kKnown[] = {"$qm", "$qr", "$qs", "$q q", "$q\"q"};
  const std::string_view payload(reinterpret_cast<const char*>(dcs_payload_.data()),
                                 std::min(dcs_size_, dcs_payload_.size()));
  dcs_ = false;
  if (dcs_size_ > dcs_payload_.size()) return;
  for (std::string_view known : kKnown) {
    if (payload != known) continue;
    rewritten_.assign({kEsc, 'P'});
    rewritten_.insert(rewritten_.end(), payload.begin(), payload.end());
    rewritten_.insert(rewritten_.end(), {kEsc, '\\'});
    scan.flush(scan.pos + 1);
    scan.segment(known == "$qm" ? SegmentKind::status_request : SegmentKind::other, rewritten_);
    return;
  }
}

bool SequenceScanner::vterm_open() const {
  switch (state_) {
    case State::ground: return false;
    case State::escape:
    case State::csi: return !rewritable_;
    // libvterm is in ground state all through a DCS (it was given CAN for
    // its 'P', and its ESC waits for what follows).
    case State::string:
    case State::string_escape: return !dcs_;
  }
  return true;
}

void SequenceScanner::hold_string_esc(Scan& scan) {
  if (esc_held_) return;
  esc_held_ = true;
  if (string_esc_ == kInPending) return;  // an earlier call held it already
  scan.flush(string_esc_);
  scan.run_start = std::max(scan.run_start, string_esc_ + 1);
}

void SequenceScanner::emit_string_esc(Scan& scan, bool terminator) {
  // One segment: libvterm 0.1.4 reads a string's end right only when the
  // ESC and its '\\' arrive in the same write as the string's last bytes.
  rewritten_.assign(scan.in.begin() + static_cast<std::ptrdiff_t>(scan.run_start),
                    scan.in.begin() + static_cast<std::ptrdiff_t>(scan.pos));
  rewritten_.push_back(kEsc);
  if (terminator) rewritten_.push_back('\\');
  scan.segment(SegmentKind::other, rewritten_);
  scan.run_start = terminator ? scan.pos + 1 : scan.pos;
}

void SequenceScanner::drop_byte(Scan& scan) {
  scan.flush(scan.pos);
  scan.run_start = scan.pos + 1;
}

}  // namespace velmo::emulator
