// The screen may not depend on how a program's output was split into reads:
// every input of the fuzz corpus and random streams of the kinds of bytes
// that have differed before, fed as one read, one byte a read and in random
// reads, give identical screens, histories and cursors at every read.

#include "fuzz/fuzz_program.hpp"
#include "emulator/screen_text.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string_view>
#include <vector>

namespace velmo::emulator {
namespace {

using fuzzing::Split;

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Pieces of output that met a read boundary badly before: characters of
// every width, marks, broken UTF-8, charsets and shifts, wraps, the
// alternate screen, regions, strings, synchronized updates.
constexpr std::array<std::string_view, 48> kPieces = {
    "abc", "hello world ", "0123456789", "\r\n", "\n", "\r", "\b", "\t", "\x0e", "\x0f",
    "\xc3\xa9", "\xe4\xb8\x80", "\xcc\x81", "\xf0\x9f\x98\x80", "\xe2\x80\x8b", "\xe4", "\xc3", "\xff", "\x80",
    "\e(0", "\e(B", "\e)0", "\eN", "\eO", "\e7", "\e8", "\e[s", "\e[u",
    "\e[31m", "\e[1;4;7m", "\e[58;5;4m", "\e[38;2;1;2;3m", "\e[m", "\e[4h", "\e[4l", "\e[?69h\e[2;5s", "\e[?69l",
    "\e[?1049h", "\e[?1049l", "\e[2;3r", "\e[r", "\e[H", "\e[3;4H", "\e[5b", "\e]0;t\a", "\ePq\e\\",
    "\e[?2026h", "\e[?2026l",
};

// A fuzz program of feeds of random pieces, with a resize, a scroll or a
// read now and then.
std::vector<std::uint8_t> random_program(std::mt19937& random) {
  std::vector<std::uint8_t> program{static_cast<std::uint8_t>(random() % 20 + 2),
                                    static_cast<std::uint8_t>(random() % 6 + 1)};
  std::string stream;
  const int pieces = static_cast<int>(random() % 60 + 10);
  for (int i = 0; i < pieces; ++i) stream += kPieces[random() % kPieces.size()];
  std::size_t at = 0;
  while (at < stream.size()) {
    const std::size_t n = std::min<std::size_t>(random() % 64 + 1, stream.size() - at);
    program.push_back(static_cast<std::uint8_t>(n - 1));
    program.insert(program.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                   stream.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
    switch (random() % 16) {
      case 0: program.insert(program.end(), {0xf0, static_cast<std::uint8_t>(random() % 20 + 2),
                                             static_cast<std::uint8_t>(random() % 6 + 1)}); break;
      case 1: program.insert(program.end(), {0xf4, static_cast<std::uint8_t>(random() % 5)}); break;
      case 2: program.push_back(0xfc); break;
      default: break;
    }
  }
  return program;
}

std::string escaped_program(const std::vector<std::uint8_t>& program) {
  return testing::escaped({reinterpret_cast<const char*>(program.data()), program.size()});
}

void expect_split_independent(const std::vector<std::uint8_t>& program, std::uint32_t seed) {
  const auto given = fuzzing::snapshots(program, Split::as_given);
  for (const Split split : {Split::joined, Split::bytes, Split::random}) {
    const auto other = fuzzing::snapshots(program, split, seed);
    const std::string difference = fuzzing::first_difference(given, other);
    EXPECT_TRUE(difference.empty()) << "split " << static_cast<int>(split) << ", " << difference;
    if (!difference.empty()) return;
  }
}

TEST(SplitReads, FuzzCorpusGivesOneScreenHoweverSplit) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(VELMO_FUZZ_CORPUS_DIR)) files.push_back(entry.path());
  ASSERT_FALSE(files.empty());
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    expect_split_independent(read_file(file), 7);
  }
}

// A wide character and its spacer stand side by side on every line the view
// hands out, after any resize or reflow.
TEST(SplitReads, FuzzCorpusKeepsWideCharactersWhole) {
  for (const auto& entry : std::filesystem::directory_iterator(VELMO_FUZZ_CORPUS_DIR)) {
    SCOPED_TRACE(entry.path().filename().string());
    for (const auto& snapshot : fuzzing::snapshots(read_file(entry.path()), Split::as_given)) {
      for (std::size_t l = 0; l < snapshot.lines.size(); ++l) {
        const auto& cells = snapshot.lines[l];
        for (std::size_t c = 0; c < cells.size(); ++c) {
          const bool pair_starts = cells[c].has(grid::kWide);
          const bool spacer_follows = c + 1 < cells.size() && cells[c + 1].has(grid::kWideSpacer);
          const bool spacer = cells[c].has(grid::kWideSpacer);
          const bool wide_before = c > 0 && cells[c - 1].has(grid::kWide);
          ASSERT_TRUE((!pair_starts || spacer_follows) && (!spacer || wide_before))
              << "line " << l << " (history " << snapshot.history << "), column " << c << ", " << snapshot.state;
        }
      }
    }
  }
}

TEST(SplitReads, RandomStreamsGiveOneScreenHoweverSplit) {
  std::mt19937 random(20261229);
  for (int i = 0; i < 1500; ++i) {
    const auto program = random_program(random);
    SCOPED_TRACE("stream " + std::to_string(i) + ": " + escaped_program(program));
    expect_split_independent(program, static_cast<std::uint32_t>(i));
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace velmo::emulator
