#pragma once
// The width libvterm 0.1.4 gives a character that is not a combining mark
// (those never reach it, text_guard.hpp): two columns for East Asian wide
// and full-width characters and most emoji, one for the rest. The text fast
// path must place characters exactly where libvterm would.

namespace velmo::emulator {

int vterm_width(char32_t cp);

}  // namespace velmo::emulator
