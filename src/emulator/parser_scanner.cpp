#include "emulator/parser_scanner.hpp"

#include "emulator/parser_sgr_colors.hpp"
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

bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }
// Few bits are set: no popcount instruction is assumed (x86-64 baseline).
std::size_t set_bits(unsigned mask) {
  std::size_t count = 0;
  for (; mask != 0; mask &= mask - 1) ++count;
  return count;
}

bool is_continuation(std::uint8_t c) { return (c & 0xc0) == 0x80; }

// Length of a UTF-8 character from its first byte; 0 for bytes that start none.
std::size_t utf8_length(std::uint8_t lead) {
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 0;
}

// Decodes one whole UTF-8 character; U+FFFD for anything else.
char32_t decode_utf8(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return U'\ufffd';
  const std::size_t length = bytes[0] < 0x80 ? 1 : utf8_length(bytes[0]);
  if (length == 0 || length != bytes.size()) return U'\ufffd';
  if (length == 1) return bytes[0];
  char32_t cp = bytes[0] & (0x7f >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if (!is_continuation(bytes[i])) return U'\ufffd';
    cp = (cp << 6) | (bytes[i] & 0x3f);
  }
  return cp;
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

// Trailing bytes of `text` that begin a UTF-8 character without ending it.
std::size_t incomplete_utf8_tail(std::span<const std::uint8_t> text) {
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const std::uint8_t c = text[text.size() - back];
    if (is_continuation(c)) continue;
    return utf8_length(c) > back ? back : 0;
  }
  return 0;
}

}  // namespace

struct SequenceScanner::Scan {
  std::span<const std::uint8_t> in;
  SequenceSink& sink;
  std::size_t pos = 0;        // the byte being looked at
  std::size_t run_start = 0;  // first byte of `in` not yet written nor held back
  std::size_t text_start = 0; // ground state since this byte

  void write_run(std::size_t end) {
    if (end > run_start) sink.write(in.subspan(run_start, end - run_start));
    run_start = end;
  }
};

void SequenceScanner::note_param(std::size_t index, bool digits, std::uint64_t value, bool values) {
  if (index == 0) {
    first_missing_ = !digits;
    first_value_ = digits ? static_cast<std::uint32_t>(value & 0x7fffffff) : kMissingParam;
  }
  if (values && digits && index < kVtermMaxParams) {
    // libvterm accumulates in a long and reads the low 31 bits.
    const std::uint64_t v = value & 0x7fffffff;
    if (v == 69) saw_69_ = true;
    if (v == 1048 || v == 1049) saw_1048_or_1049_ = true;
  }
}

void SequenceScanner::scan(std::span<const std::uint8_t> bytes, SequenceSink& sink) {
  Scan s{bytes, sink};
  reset_end_ = after_reset_ ? 0 : kInPending;
  const std::uint8_t* const p = bytes.data();
  const std::size_t n = bytes.size();
  if (utf8_size_ != 0 && !complete_utf8(s)) return;
  while (s.pos < n) {
    if (state_ == State::ground) {
      const TextGuard::Found found = text_.next(p, s.pos, n);
      if (found.stop == TextGuard::Stop::end) break;
      const std::size_t stop = found.at;
      if (found.stop != TextGuard::Stop::control) {
        s.write_run(stop);
        if (found.stop == TextGuard::Stop::replace) s.sink.write(TextGuard::kReplacement);
        s.pos = s.run_start = stop + found.length;
        continue;
      }
      s.pos = stop;
      if (p[stop] == kEsc) {
        if (stop > s.text_start) note_text(s, stop);
        if (const std::size_t end = plain_csi_end(p, stop, n)) {
          // A whole CSI that needs nothing from us: it stays in the run.
          s.pos = s.text_start = end;
          continue;
        }
        start_escape(s, stop, true);
      } else {
        charsets_.lock_shift(p[stop] == 0x0e ? 1 : 0);
      }
      ++s.pos;
      continue;
    }

    if (state_ == State::csi && phase_ != CsiPhase::intermediates && !truncating_) {
      // Most CSI bytes are digits and separators: one tight loop, on locals
      // (the input bytes may alias members as far as the compiler knows).
      // Only private sequences need the parameter values.
      std::size_t i = s.pos;
      std::uint64_t param = param_;
      bool digits = param_digits_;
      std::size_t params = params_;
      bool colon = colon_;
      const bool values = leaders_ != 0;  // only private sequences need them
      while (i < n) {
        const std::uint8_t c = p[i];
        if (static_cast<unsigned>(c - '0') < 10u) {
          if (values) param = param * 10 + (c - '0');
          digits = true;
        } else if ((c == ';' || c == ':') && params + 1 < kVtermMaxParams) {
          colon |= c == ':';
          note_param(params, digits, param, values);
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
              finish_dcs(s);  // "\e\\" alone is a no-op for libvterm
            } else if (esc_held_) {
              emit_string_esc(s, true);
            }
            to_ground(s);
          } else {
            // The string is dropped; its ESC starts an escape sequence.
            if (osc_escape()) {
              emit_string_esc(s, false);
              start_escape(s, kInPending, false);
            } else {
              start_escape(s, string_esc_, string_esc_ != kInPending && !dcs_);
            }
            length_ = 2;
            escape_byte(s, c);
          }
          break;
        case State::ground: break;
      }
    } else if (c == 0x00 || c == 0x7f) {
      // libvterm ignores NUL and DEL everywhere.
      if (state_ == State::string_escape && !dcs_) hold_string_esc(s);
      if ((state_ == State::string && dcs_) || osc_escape()) drop_byte(s);
    } else if (c == 0x18 || c == 0x1a) {
      if (state_ == State::string_escape && !dcs_) hold_string_esc(s);  // it goes with the string
      to_ground(s);  // CAN, SUB
    } else if (c == kEsc) {
      if (state_ == State::string) {
        state_ = State::string_escape;
        string_esc_ = s.pos;
        esc_held_ = false;
      } else {
        if (state_ == State::string_escape && !dcs_) {
          // The held ESC and its string are dropped, in libvterm too.
          hold_string_esc(s);
          s.write_run(s.pos);
          static constexpr std::array<std::uint8_t, 1> kCancel{0x18};
          s.sink.write(kCancel);
        }
        start_escape(s, s.pos, true);
      }
    } else if (state_ == State::string_escape && !dcs_) {
      // A control between the ESC and the '\\' of an ST: libvterm 0.1.4
      // then reads past its input. The ESC waits for its partner; the
      // control runs before it (BEL, which would end the string, is dropped).
      hold_string_esc(s);
      if (c == 0x07) {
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

  if (state_ != State::ground && rewrite_candidate()) {
    if (seq_start_ == kInPending) {
      pending_.insert(pending_.end(), p, p + n);
    } else {
      s.write_run(seq_start_);
      pending_.assign(p + seq_start_, p + n);
    }
  } else {
    std::size_t end = n;
    if (state_ == State::string_escape && !dcs_) hold_string_esc(s);
    if (state_ == State::ground) {
      // libvterm 0.1.4 loses a UTF-8 character cut after other text: the
      // start of one waits here for the rest.
      const std::size_t tail = incomplete_utf8_tail(bytes.subspan(std::max(s.text_start, s.run_start)));
      end = n - tail;
      note_text(s, end);
      std::copy(p + end, p + n, utf8_.begin());
      utf8_size_ = tail;
    }
    s.write_run(end);
    rewritable_ = false;
  }
  seq_start_ = kInPending;
  string_esc_ = kInPending;
  after_reset_ = reset_end_ == n;
}

void SequenceScanner::drop_written_sequence() {
  // The payload of a DCS never reaches libvterm (an ESC inside one does).
  if (state_ == State::ground || (state_ == State::string && dcs_)) return;
  // Between calls a sequence is still rewritable only while all of it waits
  // in pending_.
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
  if (final < 0x40 || final > 0x7e || final == 's' || final == 'u' || final == 'b') return 0;
  return i + 1;
}

bool SequenceScanner::complete_utf8(Scan& scan) {
  // The held start and what follows it, as far as one character reaches.
  std::array<std::uint8_t, 4> bytes{};
  std::copy_n(utf8_.begin(), utf8_size_, bytes.begin());
  const std::size_t extra = std::min(bytes.size() - utf8_size_, scan.in.size());
  std::copy_n(scan.in.begin(), extra, bytes.begin() + static_cast<std::ptrdiff_t>(utf8_size_));
  const TextGuard::Found found = text_.examine(bytes.data(), utf8_size_ + extra);
  if (found.stop == TextGuard::Stop::end) {  // still cut
    std::copy_n(bytes.begin(), utf8_size_ + extra, utf8_.begin());
    utf8_size_ += extra;
    return false;
  }
  // The held bytes were a valid start, so the character or the ill-formed
  // part reaches at least to their end.
  const std::size_t taken = found.length - utf8_size_;
  repeatable_ = found.stop == TextGuard::Stop::keep &&
                surely_has_width(decode_utf8(std::span<const std::uint8_t>(bytes.data(), found.length)));
  if (found.stop == TextGuard::Stop::keep) {
    scan.sink.write(std::span<const std::uint8_t>(bytes.data(), found.length));
  } else if (found.stop == TextGuard::Stop::replace) {
    scan.sink.write(TextGuard::kReplacement);
  }
  utf8_size_ = 0;
  scan.pos = scan.run_start = scan.text_start = taken;
  return true;
}

void SequenceScanner::note_text(const Scan& scan, std::size_t end) {
  std::size_t i = end;
  while (i > scan.text_start && (scan.in[i - 1] < 0x20 || scan.in[i - 1] == 0x7f)) --i;
  if (i == scan.text_start) return;  // controls only: libvterm keeps its last character
  std::size_t start = i - 1;
  while (start > scan.text_start && i - start < 4 && is_continuation(scan.in[start])) --start;
  repeatable_ = surely_has_width(decode_utf8(scan.in.subspan(start, i - start)));
}

bool SequenceScanner::rewrite_candidate() const {
  if (!rewritable_) return false;
  if (state_ == State::escape) return true;  // "\e[" may follow
  return state_ == State::csi && leaders_ == 0 && csi_intermediates_ == 0;
}

void SequenceScanner::release_pending(Scan& scan) {
  if (pending_.empty()) return;
  scan.sink.write(pending_);
  pending_.clear();
}

void SequenceScanner::to_ground(Scan& scan) {
  release_pending(scan);
  state_ = State::ground;
  scan.text_start = scan.pos + 1;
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
    saw_1048_or_1049_ = false;
    saw_69_ = false;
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
    scan.write_run(scan.pos);
    static constexpr std::array<std::uint8_t, 1> kCancel{0x18};
    scan.sink.write(kCancel);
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
  scan.text_start = scan.pos + 1;
  if (esc_intermediates_ == 0) {
    switch (final) {
      case '7': charsets_.save(); break;
      case '8': emit_restore(scan); return;
      case 'c':
        if (escape_after_reset_ && length_ == 2) {
          // RIS right after RIS changes nothing, and each costs libvterm
          // a pass over the tab stops and line sizes: CAN drops it.
          release_pending(scan);
          scan.write_run(scan.pos);
          static constexpr std::array<std::uint8_t, 1> kCancel{0x18};
          scan.sink.write(kCancel);
          scan.run_start = scan.pos + 1;
          reset_end_ = scan.pos + 1;
          return;
        }
        charsets_.reset();
        left_right_margins_ = false;
        reset_end_ = scan.pos + 1;
        break;
      case 'n': charsets_.lock_shift(2); break;
      case 'o': charsets_.lock_shift(3); break;
      default: break;
    }
  } else if (esc_intermediates_ == 1 && esc_intermediate_ >= '(' && esc_intermediate_ <= '+') {
    charsets_.designate(esc_intermediate_ - '(', final);
  } else if (esc_intermediates_ == 1 && esc_intermediate_ == '#' && final == '8') {
    // DECALN: libvterm 0.1.4 fills the screen one callback per cell, which
    // a flood of them turns into a stall; the emulator does it in one pass.
    release_pending(scan);
    scan.write_run(scan.pos);
    static constexpr std::array<std::uint8_t, 1> kCancel{0x18};
    scan.sink.write(kCancel);
    scan.run_start = scan.pos + 1;
    scan.sink.screen_alignment();
    return;
  }
  release_pending(scan);
}

void SequenceScanner::csi_byte(Scan& scan, std::uint8_t c) {
  switch (phase_) {
    case CsiPhase::leader:
      if (c >= 0x3c && c <= 0x3f) {
        if (leaders_ == 0) leader_ = c;
        if (leaders_ < 0xff) ++leaders_;
        release_pending(scan);  // private sequences are never rewritten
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
        release_pending(scan);
        return;
      }
      if (c >= 0x40 && c <= 0x7e) {
        dispatch_csi(scan, c);
        return;
      }
      to_ground(scan);  // libvterm drops an invalid sequence with this byte
      return;
  }
}

void SequenceScanner::finish_param() {
  note_param(params_, param_digits_, param_, true);
  ++params_;
  param_ = 0;
  param_digits_ = false;
}

void SequenceScanner::dispatch_csi(Scan& scan, std::uint8_t final) {
  state_ = State::ground;
  scan.text_start = scan.pos + 1;
  if (leaders_ == 0 && csi_intermediates_ == 0) {
    const bool no_params = params_ == 1 && first_missing_;
    if (final == 'm' && colon_ && rewritable_) {
      const auto sequence = sequence_bytes(scan);
      if (rewrite_sgr_colors(sequence, rewritten_)) {
        replace_sequence(scan, rewritten_);
      } else if (seq_start_ == kInPending) {
        replace_sequence(scan, sequence);
      }
      return;
    }
    if (final == 'b' && !repeatable_) {
      // REP after no character, or one of no width: libvterm 0.1.4 would
      // loop forever. CAN in place of the final byte drops the sequence.
      release_pending(scan);
      scan.write_run(scan.pos);
      static constexpr std::array<std::uint8_t, 1> kCancel{0x18};
      scan.sink.write(kCancel);
      scan.run_start = scan.pos + 1;
      return;
    }
    if (final == 's' && no_params && !left_right_margins_) {
      // libvterm takes it for DECSLRM and homes the cursor; xterm saves.
      charsets_.save();
      if (rewritable_) {
        const auto sequence = sequence_bytes(scan);
        rewritten_.clear();
        for (std::size_t i = 1; i < sequence.size(); ++i) {
          if (sequence[i] < 0x20 && sequence[i] != 0x00) rewritten_.push_back(sequence[i]);
        }
        rewritten_.push_back(kEsc);
        rewritten_.push_back('7');
        replace_sequence(scan, rewritten_);
      } else {
        static constexpr std::array<std::uint8_t, 2> kSaveCursor{kEsc, '7'};
        emit_after(scan, kSaveCursor);
      }
      return;
    }
    if (final == 'u' && no_params) {
      std::array<std::uint8_t, 2 + CharsetTracker::kMaxRestoreBytes> bytes{kEsc, '8'};
      const auto restore = charsets_.restore();
      std::copy_n(restore.bytes.begin(), restore.size, bytes.begin() + 2);
      emit_after(scan, std::span<const std::uint8_t>(bytes.data(), 2 + restore.size));
      return;
    }
  } else if (leaders_ == 1 && leader_ == '?' && csi_intermediates_ == 0 && (final == 'h' || final == 'l')) {
    const bool set = final == 'h';
    if (saw_69_) left_right_margins_ = set;
    if (params_ == 1 && !colon_ && first_value_ == 2026) {
      emit_after(scan, {});
      if (set) {
        scan.sink.sync_begin();
      } else {
        scan.sink.sync_end();
      }
      return;
    }
    if (saw_1048_or_1049_) {
      if (!set) {
        emit_restore(scan);
        return;
      }
      charsets_.save();
    }
  } else if (leaders_ == 0 && csi_intermediates_ == 1 && csi_intermediate_ == '!' && final == 'p') {
    left_right_margins_ = false;  // DECSTR; it leaves the character sets alone
  }
  release_pending(scan);
}

std::span<const std::uint8_t> SequenceScanner::sequence_bytes(Scan& scan) {
  if (seq_start_ != kInPending) return scan.in.subspan(seq_start_, scan.pos + 1 - seq_start_);
  pending_.insert(pending_.end(), scan.in.begin(), scan.in.begin() + static_cast<std::ptrdiff_t>(scan.pos + 1));
  return pending_;
}

void SequenceScanner::replace_sequence(Scan& scan, std::span<const std::uint8_t> replacement) {
  if (seq_start_ != kInPending) scan.write_run(seq_start_);
  scan.sink.write(replacement);
  pending_.clear();
  scan.run_start = scan.pos + 1;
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
    std::array<std::uint8_t, 2 + 4 + 2> bytes{kEsc, 'P'};
    std::copy(payload.begin(), payload.end(), bytes.begin() + 2);
    bytes[2 + payload.size()] = kEsc;
    bytes[3 + payload.size()] = '\\';
    emit_after(scan, std::span<const std::uint8_t>(bytes.data(), payload.size() + 4));
    return;
  }
}

void SequenceScanner::hold_string_esc(Scan& scan) {
  if (esc_held_) return;
  esc_held_ = true;
  if (string_esc_ == kInPending) return;  // an earlier call held it already
  scan.write_run(string_esc_);
  scan.run_start = std::max(scan.run_start, string_esc_ + 1);
}

void SequenceScanner::emit_string_esc(Scan& scan, bool terminator) {
  // One write: libvterm 0.1.4 reads a string's end right only when the ESC
  // and its '\\' arrive in the same feed as the string's last bytes.
  rewritten_.assign(scan.in.begin() + static_cast<std::ptrdiff_t>(scan.run_start),
                    scan.in.begin() + static_cast<std::ptrdiff_t>(scan.pos));
  rewritten_.push_back(kEsc);
  if (terminator) rewritten_.push_back('\\');
  scan.sink.write(rewritten_);
  scan.run_start = terminator ? scan.pos + 1 : scan.pos;
}

void SequenceScanner::drop_byte(Scan& scan) {
  scan.write_run(scan.pos);
  scan.run_start = scan.pos + 1;
}

void SequenceScanner::emit_after(Scan& scan, std::span<const std::uint8_t> extra) {
  release_pending(scan);
  scan.write_run(scan.pos + 1);
  if (!extra.empty()) scan.sink.write(extra);
}

void SequenceScanner::emit_restore(Scan& scan) {
  const auto restore = charsets_.restore();
  emit_after(scan, std::span<const std::uint8_t>(restore.bytes.data(), restore.size));
}

}  // namespace velmo::emulator
