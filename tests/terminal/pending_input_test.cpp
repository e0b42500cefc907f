/*
 * Checks a bounded byte queue for input waiting to be sent. Bytes are appended at the back, viewed
 * through front and dropped by consume once sent. append returns how many bytes it took, so a
 * caller can tell when some were refused.
 */
#include "terminal/pending_input.hpp"

#include <gtest/gtest.h>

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
  EXPECT_EQ(pending.append(bytes_of("abcdef")), 6u);
  pending.consume(2);
  EXPECT_EQ(text_of(pending.front()), "cdef");
  EXPECT_EQ(pending.append(bytes_of("gh")), 2u);
  EXPECT_EQ(text_of(pending.front()), "cdefgh");
  // Only 6 bytes are held, so asking for 100 just empties the queue.
  pending.consume(100);
  EXPECT_TRUE(pending.empty());
  EXPECT_EQ(pending.size(), 0u);
}

TEST(PendingInput, RefusesWhatExceedsTheBound) {
  PendingInput pending;
  // Leaves room for exactly 3 bytes, so "12345" is cut to "123" rather than refused whole.
  const std::string big(PendingInput::kCapacity - 3, 'x');
  EXPECT_EQ(pending.append(bytes_of(big)), big.size());
  EXPECT_EQ(pending.append(bytes_of("12345")), 3u);
  EXPECT_EQ(pending.size(), PendingInput::kCapacity);
  EXPECT_EQ(pending.append(bytes_of("6")), 0u);
  // Room made by a send is usable again, and the order holds.
  pending.consume(2);
  EXPECT_EQ(pending.append(bytes_of("ab")), 2u);
  EXPECT_EQ(text_of(pending.front().subspan(pending.size() - 5)), "123ab");
}

}  // namespace
}  // namespace velmo::terminal
