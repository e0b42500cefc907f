#pragma once
// In ground state only ESC (a sequence starts) and SI/SO (the GL shift
// changes) need the scanner's look; TextGuard (text_guard.hpp) takes every
// other byte, ASCII sixteen at a time.

#include <cstdint>

namespace velmo::emulator {

inline bool is_scan_stop(std::uint8_t c) { return c == 0x1b || (c & 0xfe) == 0x0e; }

}  // namespace velmo::emulator
