#include "emulator/ground_tracker.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmo::emulator {

void GroundTracker::reset() {
  // RIS: charsets and modes back to their defaults. Line sizes may remain
  // on lines we no longer follow, so that blocker stays.
  blockers_ &= kLineSize | kUtf8;
  ascii_sets_ = 0x0F;
  gl_ = 0;
}

void GroundTracker::update_charset_blocker() {
  if (ascii_sets_ & (1u << gl_)) blockers_ &= ~kCharset;
  else blockers_ |= kCharset;
}

void GroundTracker::start_escape() {
  state_ = State::escape;
  intermediate_ = 0;
  intermediates_ = 0;
}

inline void GroundTracker::text_byte(std::uint8_t c) {
  if (c < 0x80) {
    // Printable ASCII (or DEL) in the middle of a UTF-8 character: what the
    // decoder does then is its own business.
    if (utf8_pending_ != 0) {
      utf8_pending_ = 0;
      blockers_ |= kUtf8;
    }
    if (c != 0x7F) blockers_ &= ~kSingleShift;
    return;
  }
  blockers_ &= ~kSingleShift;
  if (c < 0xC0) {
    if (utf8_pending_ != 0 && --utf8_pending_ == 0) blockers_ &= ~kUtf8;  // a whole character
    return;
  }
  if (c < 0xE0) utf8_pending_ = 1;
  else if (c < 0xF0) utf8_pending_ = 2;
  else if (c < 0xF8) utf8_pending_ = 3;
  else if (c < 0xFC) utf8_pending_ = 4;
  else if (c < 0xFE) utf8_pending_ = 5;
  else {
    utf8_pending_ = 0;
    blockers_ |= kUtf8;
  }
}

void GroundTracker::utf8_run(const std::uint8_t* bytes, std::size_t from, std::size_t end) {
  // Characters of several bytes: only the decoder's count changes, and a
  // run that ends with a whole character leaves it between characters
  // whatever came before (the last start byte sets the count, and its
  // continuation bytes end the character). Only other runs are followed
  // byte by byte.
  for (std::size_t j = end; j > from && end - j < 6;) {
    const std::uint8_t c = bytes[--j];
    if (c < 0xC0) continue;
    const std::size_t rest = c < 0xE0 ? 1 : c < 0xF0 ? 2 : c < 0xF8 ? 3 : c < 0xFC ? 4 : 5;
    if (c < 0xFE && end - j - 1 < rest) break;  // the run ends inside it
    blockers_ &= ~kSingleShift;
    utf8_pending_ = 0;
    if (c >= 0xFE) blockers_ |= kUtf8;
    else blockers_ &= ~kUtf8;
    return;
  }
  for (std::size_t j = from; j < end; ++j) text_byte(bytes[j]);
}

// Only SM and RM need their parameters. For any other CSI whose final byte
// is in bytes[from, size), the index after it; 0 otherwise.
std::size_t GroundTracker::skip_csi(const std::uint8_t* bytes, std::size_t from, std::size_t size) {
  std::size_t j = from;
#if defined(__SSE2__)
  // Parameters and intermediates are 0x20-0x3F: sixteen bytes at a time.
  const __m128i base = _mm_set1_epi8(0x20);
  const __m128i top = _mm_set1_epi8(0x1F);
  while (j + 16 <= size) {
    const __m128i t = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + j)), base);
    const int inside = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(t, top), t));
    if (inside != 0xFFFF) {
      j += static_cast<std::size_t>(__builtin_ctz(~inside & 0xFFFF));
      goto found;
    }
    j += 16;
  }
#endif
  while (j < size && static_cast<std::uint8_t>(bytes[j] - 0x20) < 0x20) ++j;
#if defined(__SSE2__)
found:
#endif
  if (j < size && bytes[j] >= 0x40 && bytes[j] < 0x7F && bytes[j] != 'h' && bytes[j] != 'l' && bytes[j] != 'b')
    return j + 1;
  return 0;
}

std::size_t GroundTracker::follow(const std::uint8_t* bytes, std::size_t from, std::size_t size) {
  std::size_t i = from;
  stopped_at_repeat_ = false;
  stopped_at_restore_ = false;
  stopped_at_sgr_ = false;
  stopped_at_pen_reader_ = false;
  while (i < size) {
    const std::uint8_t c = bytes[i];
    if (state_ == State::ground) {
      if (c >= 0x80) {
        std::size_t end = i + 1;
        while (end < size && bytes[end] >= 0x80) ++end;
        utf8_run(bytes, i, end);
        i = end;
        continue;
      }
      if (c >= 0x20 && c < 0x7F && plain_text()) {
        // Short runs are left to libvterm; plain text changes nothing here.
        std::size_t end = i + 1;
        while (end < size && end - i <= kShortRun && bytes[end] >= 0x20 && bytes[end] < 0x7F) ++end;
        if (end - i > kShortRun) return i;
        i = end;
        continue;
      }
      if (c == 0x1B) {
        if (i + 1 < size && bytes[i + 1] == '[') {
          const std::size_t after = skip_csi(bytes, i + 2, size);
          if (after != 0) {
            const std::uint8_t final = bytes[after - 1];
            if (final == 'm' && sgr_shortcut_ && i == csi_end_) {
              csi_end_ = after;
              stopped_at_sgr_ = true;
              return i;
            }
            if (pen_behind_ && (final == 'm' || final == 's' || final == 'p')) {
              stopped_at_pen_reader_ = true;
              return i;
            }
            csi_end_ = after;
            i = after;
            continue;
          }
          if (pen_behind_) {
            stopped_at_pen_reader_ = true;
            return i;
          }
          start_escape();
          consume('[');
          i += 2;
          continue;
        }
        if (pen_behind_) {
          stopped_at_pen_reader_ = true;
          return i;
        }
        start_escape();
      } else if (c >= 0x20) {
        text_byte(c);
      } else if ((c & 0xFE) == 0x0E) {
        consume(c);
      }
      ++i;
      continue;
    }
    if (state_ == State::csi) {
      if (const std::size_t after = skip_csi(bytes, i, size); after != 0) {
        state_ = State::ground;
        i = after;
        continue;
      }
      csi_byte(c);
      if (repeat_) {
        repeat_ = false;
        stopped_at_repeat_ = true;
        return i;
      }
    } else {
      // Where the tracker has lost step with libvterm, any '8' or 'l' may
      // end a cursor restore: stopping there costs nothing when it does not.
      if (state_ == State::unknown && (c == '8' || c == 'l')) restore_ = true;
      consume(c);
    }
    if (restore_) {
      restore_ = false;
      stopped_at_restore_ = true;
      return i;
    }
    ++i;
  }
  return size;
}

void GroundTracker::consume(std::uint8_t c) {
  switch (state_) {
    case State::ground:
      if (c >= 0x20) return text_byte(c);
      if (c == 0x1B) return start_escape();
      if (c == 0x0E) gl_ = 1, update_charset_blocker();
      else if (c == 0x0F) gl_ = 0, update_charset_blocker();
      return;

    case State::escape:
    case State::escape_intermediate:
      if (c == 0x1B) return start_escape();
      if (c == 0x18 || c == 0x1A) { state_ = State::ground; return; }
      if (c < 0x20) return;  // executed; the sequence goes on
      if (c >= 0x7F) { state_ = State::unknown; return; }
      if (c < 0x30) {
        if (intermediates_++ == 0) intermediate_ = c;
        state_ = State::escape_intermediate;
        return;
      }
      // libvterm 0.1.4 starts a CSI, OSC or DCS on these finals whatever
      // intermediates came before ("\e!]" opens a string).
      if (c == '[') {
        state_ = State::csi;
        csi_leader_ = 0;
        csi_intermediate_ = false;
        csi_plain_ = true;
        csi_param_ = 0;
        csi_saw_4_ = false;
        csi_saw_69_ = false;
        csi_saw_restore_ = false;
        csi_in_params_ = false;
        return;
      }
      if (c == ']') { state_ = string_kind_ = State::osc; return; }
      if (c == 'P') { state_ = string_kind_ = State::dcs; return; }
      escape_final(c);
      state_ = State::ground;
      return;

    case State::csi:
      return csi_byte(c);

    case State::osc:
    case State::dcs:
      if (c == 0x1B) { state_ = State::string_escape; return; }
      if (c == 0x18 || c == 0x1A) { state_ = State::ground; return; }
      if (c == 0x07 && state_ == State::osc) state_ = State::ground;
      return;

    case State::string_escape:
      if (c == '\\') { state_ = State::ground; return; }
      // ESC ended the string and starts a sequence of its own.
      start_escape();
      return consume(c);

    case State::unknown:
      if (c == 0x1B) start_escape();
      return;
  }
}

void GroundTracker::escape_final(std::uint8_t c) {
  if (intermediates_ == 0) {
    switch (c) {
      case 'c': reset(); return;
      case '8': restore_ = true; return;
      case 'N': case 'O': blockers_ |= kSingleShift; return;
      case 'n': gl_ = 2; update_charset_blocker(); return;
      case 'o': gl_ = 3; update_charset_blocker(); return;
      default: return;  // DECSC/DECRC and the rest leave charsets and modes alone
    }
  }
  if (intermediate_ == '#') {
    if (c == '3' || c == '4' || c == '6') blockers_ |= kLineSize;
    return;
  }
  const int set = intermediate_ == '(' ? 0 : intermediate_ == ')' ? 1 : intermediate_ == '*' ? 2
                : intermediate_ == '+' ? 3 : -1;
  if (set < 0) return;
  if (intermediates_ == 1 && c == 'B') ascii_sets_ |= static_cast<std::uint8_t>(1u << set);
  else ascii_sets_ &= static_cast<std::uint8_t>(~(1u << set));
  update_charset_blocker();
}

void GroundTracker::csi_byte(std::uint8_t c) {
  if (c == 0x1B) return start_escape();
  if (c == 0x18 || c == 0x1A) { state_ = State::ground; return; }
  if (c < 0x20 || c == 0x7F) return;  // executed or ignored inside the sequence
  if (c >= 0x80) { state_ = State::unknown; return; }
  if (c >= 0x40) {
    csi_final(c);
    state_ = State::ground;
    return;
  }
  auto end_param = [&] {
    if (csi_param_ == 4) csi_saw_4_ = true;
    if (csi_param_ == 69) csi_saw_69_ = true;
    if (csi_param_ == 1048 || csi_param_ == 1049) csi_saw_restore_ = true;
    csi_param_ = 0;
  };
  if (c >= 0x3C && c <= 0x3F && !csi_in_params_ && csi_leader_ == 0 && !csi_intermediate_) {
    csi_leader_ = c;
    return;
  }
  if (c >= '0' && c <= '9' && !csi_intermediate_) {
    csi_in_params_ = true;
    if (csi_param_ < 100000) csi_param_ = csi_param_ * 10 + (c - '0');
    return;
  }
  if ((c == ';' || c == ':') && !csi_intermediate_) {
    csi_in_params_ = true;
    if (c == ':') csi_plain_ = false;
    end_param();
    return;
  }
  if (c < 0x30) {
    csi_intermediate_ = true;
    return;
  }
  csi_plain_ = false;  // a leader byte among the parameters
}

void GroundTracker::csi_final(std::uint8_t c) {
  if (c == 'b') repeat_ = true;
  if (csi_param_ == 4) csi_saw_4_ = true;
  if (csi_param_ == 69) csi_saw_69_ = true;
  if (csi_param_ == 1048 || csi_param_ == 1049) csi_saw_restore_ = true;
  if (c == 'l' && csi_leader_ == '?' && csi_saw_restore_) restore_ = true;
  if ((c != 'h' && c != 'l') || csi_intermediate_) return;
  // Setting a mode only ever blocks; clearing one unblocks only in the plain
  // form libvterm certainly reads the same way.
  const bool set = c == 'h';
  if (csi_leader_ == 0 && csi_saw_4_) {
    if (set) blockers_ |= kInsert;
    else if (csi_plain_) blockers_ &= ~kInsert;
  }
  if (csi_leader_ == '?' && csi_saw_69_) {
    if (set) blockers_ |= kMargins;
    else if (csi_plain_) blockers_ &= ~kMargins;
  }
}

}  // namespace velmo::emulator
