// One test per golden transcript in tests/emulator/transcripts.

#include "transcript.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace velmo::emulator::testing {
namespace {

// Directory order is unspecified, so sorting keeps the test order the same from run to run.
std::vector<std::string> transcript_names() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(VELMO_TRANSCRIPT_DIR))
    if (entry.path().extension() == ".txt") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

class Transcript : public ::testing::TestWithParam<std::string> {};

TEST_P(Transcript, ScreenMatches) {
  const auto failures = run_transcript(std::filesystem::path(VELMO_TRANSCRIPT_DIR) / (GetParam() + ".txt"));
  // Non-fatal, so one run reports all mismatches of a transcript.
  for (const auto& f : failures) ADD_FAILURE() << f;
}

// The file stem becomes the test's name, wrap.txt giving Golden/Transcript.ScreenMatches/wrap, so
// gtest needs it to be letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Golden, Transcript, ::testing::ValuesIn(transcript_names()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace velmo::emulator::testing
