#pragma once
// The fuzz target's input format, run against a parser and an emulator, with
// the bytes of its feeds split into reads in one of several ways. The fuzz
// target and the split-independence test share it.
//
// Input: two bytes for the first size, then operations, each one byte:
//   0x00-0xef  feed the next (op % 64) + 1 bytes
//   0xf0-0xf3  resize to the size in the next two bytes
//   0xf4-0xf7  scroll the view by the next byte (signed)
//   0xf8-0xfb  select from/to the points in the next four bytes
//   0xfc-0xff  read the whole view now

#include "emulator/emulator.hpp"
#include "emulator/parser.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace velmo::emulator::fuzzing {

enum class Split {
  as_given,  // each feed operation is one read
  joined,    // the feeds between two other operations are one read
  bytes,     // one byte a read
  random,    // reads of random sizes, from `seed`
};

using ReadView = std::function<void(const Emulator&, const Parser&)>;

// Runs `program`; `read` is called at each read operation and at the end.
void run_program(std::span<const std::uint8_t> program, Split split, std::uint32_t seed, const ReadView& read);

// Everything the renderer can read: every cell of the screen and the
// history, the cursor, the display offset, the selection.
struct Snapshot {
  std::string state;  // sizes, cursor, offset, selection as text
  int history = 0;    // lines of history among `lines`
  std::vector<std::vector<grid::Cell>> lines;  // from the oldest history line down
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};
Snapshot snapshot(const Emulator& emulator);

// Runs `program` split as `split` and gives the snapshots taken at each read.
std::vector<Snapshot> snapshots(std::span<const std::uint8_t> program, Split split, std::uint32_t seed = 0);

// Where `a` and `b` first differ, as a text for failure messages; empty
// when they are equal.
std::string first_difference(const std::vector<Snapshot>& a, const std::vector<Snapshot>& b);

}  // namespace velmo::emulator::fuzzing
