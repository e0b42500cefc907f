// A response whose parts cannot be allocated gives an error text, never an
// exception that would end the game. This program's operator new refuses
// large blocks while a test asks it to.

#include "backend/docker/http_exchange.hpp"
#include "backend/docker/socket_feed.hpp"
#include "base/unique_fd.hpp"
#include "support/escaped.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>

// The replaced operators pair malloc with free; GCC cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<std::size_t> g_refuse_from{std::numeric_limits<std::size_t>::max()};

}  // namespace

void* operator new(std::size_t size) {
  if (size >= g_refuse_from.load(std::memory_order_relaxed)) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace velmo::backend::docker {
namespace {

constexpr std::size_t MiB = std::size_t{1} << 20;

// Refuses every allocation of `from` bytes or more for a scope.
class RefuseLargeBlocks {
 public:
  explicit RefuseLargeBlocks(std::size_t from) { g_refuse_from = from; }
  ~RefuseLargeBlocks() { g_refuse_from = std::numeric_limits<std::size_t>::max(); }
};

// Reads `response` while blocks of 16 MiB and more are refused.
Result<std::string> read_with_refusals(const std::string& response) {
  test::SocketFeed feed(response);
  RefuseLargeBlocks refuse(16 * MiB);
  return read_http_response(feed.reader(), Deadline(std::chrono::seconds(60)));
}

TEST(ResponseAllocation, RefusedBlocksBecomeErrorTexts) {
  struct Row {
    const char* name;
    std::string response;
    std::string expected;
  };
  const std::string body(32 * MiB, 'b');
  const std::string long_line(20 * MiB, 'l');
  const Row rows[] = {
      {.name = "a 32 MiB body",
       .response = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
       .expected = "Failed to read body: out of memory"},
      {.name = "a 32 MiB chunk",
       .response = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2000000\r\n" + body + "\r\n0\r\n\r\n",
       .expected = "Failed to read chunk: out of memory"},
      {.name = "a 20 MiB header line",
       .response = "HTTP/1.1 200 OK\r\nX-Long: " + long_line + "\r\n\r\n",
       .expected = "Failed to read header: out of memory"},
      {.name = "a 20 MiB status line",
       .response = "HTTP/1.1 200 " + long_line + "\r\n\r\n",
       .expected = "Failed to read response: out of memory"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(test::outcome(read_with_refusals(row.response)), "error:" + test::escaped(row.expected));
  }
}

// The body that was refused above reads in full once nothing is refused.
TEST(ResponseAllocation, LargeBodyReadsWhenMemoryIsThere) {
  const std::string body(32 * MiB, 'b');
  test::SocketFeed feed("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  const auto result = read_http_response(feed.reader(), Deadline(std::chrono::seconds(60)));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->size(), body.size());
}

}  // namespace
}  // namespace velmo::backend::docker
