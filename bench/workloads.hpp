#pragma once
// Terminal output for the throughput benchmarks: five streams of bytes as a
// shell sends them to the terminal (after the tty's ONLCR: lines end in
// CR LF), written for an 80x24 screen, each from a fixed seed so that every
// machine and every run gets the same bytes.
//
// A stream is built from whole pieces (a line, a frame, one cursor
// operation) until it holds at least the bytes asked for, so it never ends
// inside an escape sequence or a UTF-8 character and is at most one piece
// longer.
//
//   ascii_lines    plain printable ASCII in log-like lines of 0 to 319
//                  columns (some wrap), no escape sequence; at the bottom
//                  every line feed scrolls into the history
//   dense_cells    full-screen repaints: every cell of 80x24 gets its own
//                  cursor position, an SGR that changes from cell to cell
//                  (256-colour and direct colours, bold, italic, underline,
//                  resets) and one character; no scrolling
//   scrolling      lines that scroll the whole screen and regions set with
//                  DECSTBM (top half, bottom half, a small middle one),
//                  reverse index at a top margin, SU and SD in a region
//   cursor_motion  short texts after CUP, CUU/CUD/CUF/CUB, CHA, VPA, and
//                  erases (EL, ED); never past column 80, no line feed, so
//                  nothing scrolls at 80x24 or larger
//   unicode        UTF-8 lines mixing CJK and kana (two columns each),
//                  accented Latin, letters with combining accents, box
//                  drawing in runs and whole frames, emoji, ASCII words

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmo::bench {

enum class Workload { ascii_lines, dense_cells, scrolling, cursor_motion, unicode };

inline constexpr std::array<Workload, 5> kWorkloads = {Workload::ascii_lines, Workload::dense_cells,
                                                       Workload::scrolling, Workload::cursor_motion,
                                                       Workload::unicode};

// The size the emulator benchmark feeds.
inline constexpr std::size_t kDefaultWorkloadBytes = 8 * 1024 * 1024;

std::string_view workload_name(Workload workload);
std::optional<Workload> workload_named(std::string_view name);

// At least `bytes` bytes of the stream, at most one piece more.
std::string generate_workload(Workload workload, std::size_t bytes = kDefaultWorkloadBytes);

}  // namespace velmo::bench
