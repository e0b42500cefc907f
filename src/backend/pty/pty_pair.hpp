#pragma once
// A fresh pseudo-terminal pair: both ends close-on-exec, neither the host's
// controlling terminal.

#include "base/unique_fd.hpp"

#include <cstdint>
#include <expected>
#include <string>

namespace velmo::backend {

// A terminal size in cells plus the pixel size of one cell.
struct PtyWindowSize {
  std::uint16_t rows = 0;
  std::uint16_t cols = 0;
  std::uint16_t cell_width = 0;
  std::uint16_t cell_height = 0;
};

struct PtyPair {
  base::UniqueFd master;
  base::UniqueFd slave;
};

// Opens the pair at `size` and sets IUTF8 on it (a failure there is ignored).
// Errors are "{} (os error {})" texts.
std::expected<PtyPair, std::string> open_pty_pair(const PtyWindowSize& size);

// Sets the terminal size of the pair behind `fd`; pixel sizes are the cell
// products kept to 16 bits. Returns 0 or the errno of the refusal.
int apply_window_size(int fd, const PtyWindowSize& size) noexcept;

}  // namespace velmo::backend
