/*
 * Checks how memory and CPU limits given by a user become the byte and nano-CPU counts for the
 * engine. Both tests walk a table of inputs and expected numbers, with most rows on malformed,
 * extreme or overflowing values. No row expects an error: bad input ends in a fallback, a wrapped
 * product or a clamped value.
 */
#include "backend/docker/limits.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace velmo::backend::docker {
namespace {

constexpr std::uint64_t KiB = std::uint64_t{1} << 10;
constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
// 256 MiB, as 256 * 1048576.
constexpr std::uint64_t kDefault = 268435456;

TEST(ParseMemoryLimit, Table) {
  struct Row {
    std::string text;
    std::uint64_t bytes;
  };
  // With a suffix k, m or g, an unreadable number counts as 256 of that unit, so "1.5g" gives 256
  // GiB. Without such a suffix the whole text falls back to kDefault. For "M" both ways give the
  // same number.
  const Row rows[] = {
      {.text = "", .bytes = kDefault},
      {.text = "256m", .bytes = kDefault},
      {.text = " 1G ", .bytes = GiB},
      {.text = "\t\u00a01g\u3000", .bytes = GiB},  // Unicode white space is trimmed too
      {.text = "1024K", .bytes = MiB},
      {.text = "1024\u212a", .bytes = MiB},  // the Kelvin sign lower-cases to k
      {.text = "+2K", .bytes = 2048},
      {.text = "512", .bytes = 512},
      {.text = "0", .bytes = 0},
      {.text = "0k", .bytes = 0},
      {.text = "-2k", .bytes = 256 * KiB},
      {.text = "k", .bytes = 256 * KiB},
      {.text = "++2k", .bytes = 256 * KiB},
      {.text = "18446744073709551616k", .bytes = 256 * KiB},
      {.text = "1.5g", .bytes = 256 * GiB},
      {.text = "g", .bytes = 256 * GiB},
      {.text = "M", .bytes = kDefault},
      {.text = "2 m", .bytes = kDefault},
      {.text = "abc", .bytes = kDefault},
      {.text = "18446744073709551616", .bytes = kDefault},
      {.text = "18446744073709551615", .bytes = std::numeric_limits<std::uint64_t>::max()},
      {.text = "+", .bytes = kDefault},
      {.text = "1t", .bytes = kDefault},
      {.text = "17179869184g", .bytes = 0},        // 2^34 * 2^30 wraps to 0
      {.text = "17179869185g", .bytes = GiB},      // (2^34 + 1) * 2^30 wraps to 2^30
      {.text = "5mb", .bytes = kDefault},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("text \"" + row.text + "\"");
    EXPECT_EQ(parse_memory_limit(row.text), row.bytes);
  }
}

TEST(NanoCpus, Table) {
  struct Row {
    std::optional<double> cpus;
    std::uint64_t nano;
    const char* name;
  };
  // The value is cpus * 10^9 with the fraction cut off: 0.0000000014 gives 1.4 and so 1. 2e10
  // gives 2e19, above the 64-bit maximum of about 1.8e19, and is clamped, unlike the memory
  // products, which wrap.
  const Row rows[] = {
      {.cpus = std::nullopt, .nano = 500000000, .name = "absent"},
      {.cpus = 0.5, .nano = 500000000, .name = "half"},
      {.cpus = 1.0, .nano = 1000000000, .name = "one"},
      {.cpus = 2.25, .nano = 2250000000, .name = "two and a quarter"},
      {.cpus = 1e-9, .nano = 1, .name = "one billionth"},
      {.cpus = 0.0000000014, .nano = 1, .name = "below the next billionth truncates"},
      {.cpus = 0.0, .nano = 0, .name = "zero"},
      {.cpus = -1.0, .nano = 0, .name = "negative"},
      {.cpus = -0.0, .nano = 0, .name = "negative zero"},
      {.cpus = std::nan(""), .nano = 0, .name = "NaN"},
      {.cpus = 2e10, .nano = std::numeric_limits<std::uint64_t>::max(), .name = "2e10 saturates"},
      {.cpus = std::numeric_limits<double>::infinity(), .nano = std::numeric_limits<std::uint64_t>::max(),
       .name = "infinity"},
      {.cpus = -std::numeric_limits<double>::infinity(), .nano = 0, .name = "minus infinity"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(nano_cpus(row.cpus), row.nano);
  }
}

}  // namespace
}  // namespace velmo::backend::docker
