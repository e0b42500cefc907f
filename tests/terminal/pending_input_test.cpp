#include "terminal/pending_input.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace velmo::terminal {
namespace {

// The span points into the caller's text, which must outlive it.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string text_of(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TEST(PendingInput, KeepsBytesInOrderAcrossPartialSends) {
  PendingInput pending;
  EXPECT_TRUE(pending.empty());
  EXPECT_TRUE(pending.append(bytes_of("abcdef")));
  pending.consume(2);
  EXPECT_EQ(text_of(pending.front()), "cdef");
  EXPECT_TRUE(pending.append(bytes_of("gh")));
  EXPECT_EQ(text_of(pending.front()), "cdefgh");
  pending.consume(100);
  EXPECT_TRUE(pending.empty());
  EXPECT_EQ(pending.size(), 0u);
}

TEST(PendingInput, ABoundOfAtLeast64MiBAndWhatExceedsItIsRefusedWhole) {
  static_assert(PendingInput::kCapacity >= std::size_t{64} << 20);
  PendingInput pending;
  const std::string big(PendingInput::kCapacity - 3, 'x');
  EXPECT_TRUE(pending.append(bytes_of(big)));
  // Five bytes do not fit beside it: none of them is taken.
  EXPECT_FALSE(pending.append(bytes_of("12345")));
  EXPECT_EQ(pending.size(), big.size());
  EXPECT_TRUE(pending.append(bytes_of("123")));
  EXPECT_EQ(pending.size(), PendingInput::kCapacity);
  EXPECT_FALSE(pending.append(bytes_of("6")));
  EXPECT_TRUE(pending.append({})) << "nothing always fits";
  // Room made by a send is usable again, and the order holds.
  pending.consume(2);
  EXPECT_TRUE(pending.append(bytes_of("ab")));
  EXPECT_EQ(text_of(pending.front().subspan(pending.size() - 5)), "123ab");
  EXPECT_EQ(text_of(pending.front().first(3)), "xxx");
}

TEST(PendingInput, APastesMemoryIsGivenBackOnceItIsSent) {
  PendingInput pending;
  const std::string paste(10 << 20, 'p');
  ASSERT_TRUE(pending.append(bytes_of(paste)));
  EXPECT_GE(pending.storage(), paste.size());
  pending.consume(paste.size() - 1);
  EXPECT_GE(pending.storage(), 1u) << "one byte still waits";
  pending.consume(1);
  EXPECT_LE(pending.storage(), 64u * 1024);
  // A small stall keeps its little storage for the next one.
  ASSERT_TRUE(pending.append(bytes_of("abc")));
  const std::size_t small = pending.storage();
  pending.clear();
  EXPECT_EQ(pending.storage(), small);
}

TEST(PendingInput, OrderHoldsAcrossManySmallSendsAndAppends) {
  // A shell that takes a little at a time while new input keeps coming:
  // compaction of the sent front must never reorder or lose a byte.
  PendingInput pending;
  std::string expected, sent;
  for (int round = 0; round < 2000; ++round) {
    const std::string chunk = std::to_string(round) + ",";
    ASSERT_TRUE(pending.append(bytes_of(chunk)));
    expected += chunk;
    const std::size_t take = std::min<std::size_t>(pending.size(), static_cast<std::size_t>(round % 7));
    sent += text_of(pending.front().first(take));
    pending.consume(take);
  }
  sent += text_of(pending.front());
  EXPECT_EQ(sent, expected);
}

}  // namespace
}  // namespace velmo::terminal
