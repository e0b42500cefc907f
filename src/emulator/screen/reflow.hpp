#pragma once
// Reflow of the primary screen and its history to a new width: lines that
// wrapped (rows marked continued) are joined again and wrapped at the new
// width, a wide character never split. Positions (the cursor, the saved
// cursor, the top of a scrolled-back view) follow the cells they were on.
//
// The content keeps its top row: lines that grew take the blank rows below
// the last row of text (or the cursor's row) first, and only then push rows
// from the top into the history; lines that shrank first take back from the
// history the rows such pushes sent there (`lent`), then leave blank rows at
// the bottom. So narrowing and widening back gives the same lines in the
// same rows, as long as the history has room for them.

#include "emulator/screen/history.hpp"
#include "emulator/screen/screen_buffer.hpp"

#include <optional>
#include <vector>

namespace velmo::emulator {

// A position on the grid: line 0 is the top row of the screen, the history
// lies above at -1, -2, ...
struct GridPlace {
  int line = 0;
  int column = 0;
  friend bool operator==(const GridPlace&, const GridPlace&) = default;
};

// The cursor on the screen; with pending_wrap, the next character goes to
// the start of the next row (the cursor stays on the last glyph it wrote).
struct CursorPlace {
  int row = 0;
  int column = 0;
  bool pending_wrap = false;
  friend bool operator==(const CursorPlace&, const CursorPlace&) = default;
};

struct ReflowResult {
  CursorPlace cursor;
  std::vector<std::optional<GridPlace>> places;  // as given, mapped
};

// Rewraps `history` and `screen` (a primary screen) to `columns`, in place;
// `places` are grid positions to follow (nullopt: none). `lent`: how many of
// the newest history lines reflows sent there, in and out.
ReflowResult reflow(History& history, ScreenBuffer& screen, int columns, CursorPlace cursor,
                    const std::vector<std::optional<GridPlace>>& places, std::size_t& lent);

// The rows of the last line of text or the cursor's row, whichever is
// lower, and all above it.
int content_rows(const ScreenBuffer& screen, int cursor_row);

}  // namespace velmo::emulator
