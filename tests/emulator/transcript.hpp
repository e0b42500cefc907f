#pragma once
// Golden transcripts: a data file of input bytes and the screen expected
// after them. One command a line; '#' starts a comment.
//
//   size COLS LINES [history N]    first command: a new emulator
//   input BYTES                    fed at once (escapes: \e \r \n \t \b \a \s \\ \xHH \u{HHHH})
//   resize COLS LINES
//   scroll DELTA                   moves the view (display offset)
//   text LINE |TEXT|               the line's text, trailing blanks ignored
//   cell LINE COL [ch=C] [fg=COLOR] [bg=COLOR] [flags=F,F|none]
//   cells LINE COL0 COL1 ...       as cell, for every column COL0..COL1
//   cursor LINE COL
//   history N                      lines held in the history
//   offset N                       the display offset
//
// COLOR: default (the default of that side), fg-default, bg-default,
// idx:N, rgb:R,G,B, named:N. Flags: inverse bold italic underline strike
// wide spacer double curly.

#include <filesystem>
#include <string>
#include <vector>

namespace velmo::emulator::testing {

// Runs the transcript; every expectation that does not hold gives one text.
std::vector<std::string> run_transcript(const std::filesystem::path& file);

}  // namespace velmo::emulator::testing
