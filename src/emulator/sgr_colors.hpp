#pragma once
// libvterm 0.1.4 reads the colon form of a direct colour with its
// colour-space slot ("38:2::R:G:B", "38:2:CS:R:G:B") as if that slot were the
// red value. It reads "38:2:R:G:B" right, so such groups are rewritten to it.

#include <cstdint>
#include <span>
#include <vector>

namespace velmo::emulator {

// `sequence` is a whole SGR sequence as fed: ESC, then any C0 controls and
// intermediates libvterm passes over, '[', parameters (digits, ':' and ';'
// with C0 controls, NUL or DEL between them) and the final 'm'. When a group
// needs the rewrite, writes into `out` the C0 controls of the sequence (which
// libvterm runs as they come, before the sequence ends) and then the sequence
// with every such group rewritten and all other groups byte for byte, and
// returns true. Returns false, leaving `out` empty, when nothing needs it.
bool rewrite_sgr_colors(std::span<const std::uint8_t> sequence, std::vector<std::uint8_t>& out);

}  // namespace velmo::emulator
