// The response reader against canned byte streams on a socket pair.

#include "backend/docker/http_exchange.hpp"
#include "backend/docker/socket_feed.hpp"
#include "base/unique_fd.hpp"
#include "support/escaped.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>

namespace velmo::backend::docker {
namespace {

using test::escaped;
using test::outcome;

// Feeds `bytes` to read_http_response; the writing end stays open when
// `keep_open`, as an engine that holds the connection would.
Result<std::string> respond(std::string_view bytes, bool keep_open = false) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) < 0) return std::unexpected("socketpair");
  base::UniqueFd reader(fds[0]);
  base::UniqueFd writer(fds[1]);
  // The whole response is sent before anything reads it, so it must fit the socket's buffer; a
  // larger one would block here for good. The 64 MiB test therefore uses SocketFeed.
  EXPECT_EQ(::send(writer.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  // The reader still gets the bytes already queued and sees the end of the stream only after them.
  if (!keep_open) ::shutdown(writer.get(), SHUT_WR);
  // Both descriptors live until this call returns. With `keep_open` a reader that wrongly waits
  // for more bytes therefore meets silence until the 10 s deadline, not an end of stream.
  return read_http_response(reader.get(), Deadline(std::chrono::seconds(10)));
}

// ok() and err() spell the expected result in the form outcome() gives. The prefix keeps a body
// from matching an error with the same text.
std::string ok(std::string_view body) { return "ok:" + escaped(body); }
std::string err(std::string_view text) { return "error:" + escaped(text); }

TEST(ReadHttpResponse, Table) {
  struct Row {
    const char* name;
    // Some literals are split, as in "\x80" "404", because a hex escape takes in every hex digit
    // after it; unsplit, the 404 would become part of the escape.
    std::string response;
    // The status rows fix the boundary between 399, whose body is returned, and 400, which becomes
    // an error carrying the body. 65936 is 65536 + 400, so a code cut down to 16 bits would read
    // as 400 and fail; the row expects it to count as 0 and succeed.
    std::string expected;
    // Set where the reader must know from the header or the last chunk that the response is over,
    // without help from an end of stream.
    bool keep_open = false;
  };
  // Expected only when an announced length is cut short: chunk size "a" promises 10 bytes and 3
  // arrive, or Content-Length promises 10 and 3 arrive. An end of stream where a chunk size should
  // stand just ends the body.
  const std::string eof_body = "failed to fill whole buffer";
  // Expected for the status line, header lines and chunk-size lines. Bad bytes in a body are no
  // error: each row byte \xff there comes out as U+FFFD, the three bytes ef bf bd.
  const std::string not_utf8 = "stream did not contain valid UTF-8";
  // In the "unchunked" row, reading by length would give "3\r\n"; the expected "xyz" shows that
  // the word inside another header is enough to select chunked reading. Chunk sizes are
  // hexadecimal, so 1a is 16 + 10 = 26 bytes, and 10000000000000000 is 2^64, one more than 64 bits
  // hold. A size that cannot be parsed ends the body with what came before it, without an error.
  const Row rows[] = {
      {.name = "204 without length returns at once on an open connection",
       .response = "HTTP/1.1 204 No Content\r\nServer: Docker\r\n\r\n",
       .expected = ok(""),
       .keep_open = true},
      {.name = "Content-Length body",
       .response = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello",
       .expected = ok("hello"),
       .keep_open = true},
      {.name = "bytes beyond Content-Length are left unread",
       .response = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhello",
       .expected = ok("he")},
      {.name = "chunked body",
       .response = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n",
       .expected = ok("hello world"),
       .keep_open = true},
      {.name = "chunked wins over Content-Length",
       .response = "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       .expected = ok("abc")},
      {.name = "chunked inside an unrelated header",
       .response = "HTTP/1.1 200 OK\r\nX-Note: unchunked\r\nContent-Length: 3\r\n\r\n3\r\nxyz\r\n0\r\n\r\n",
       .expected = ok("xyz")},
      {.name = "chunk sizes 1a, 1A and +1a are 26 bytes",
       .response = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                   "1a\r\nabcdefghijklmnopqrstuvwxyz\r\n1A\r\nABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n"
                   "+1a\r\n01234567890123456789012345\r\n0\r\n\r\n",
       .expected = ok("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ01234567890123456789012345")},
      {.name = "a chunk extension ends the body before its chunk",
       .response = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n5;name=x\r\nhello\r\n0\r\n\r\n",
       .expected = ok("ab")},
      {.name = "the two bytes after a chunk are dropped whatever they are",
       .response = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcXY2\r\nde\r\n0\r\n\r\n",
       .expected = ok("abcde")},
      {.name = "a chunk size beyond 64 bits ends the body",
       .response = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n10000000000000000\r\nb\r\n",
       .expected = ok("a")},
      {.name = "end of stream instead of the last chunk ends the body",
       .response = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n",
       .expected = ok("abc")},
      {.name = "end of stream right behind a chunk's bytes ends the body",
       .response = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc",
       .expected = ok("abc")},
      {.name = "end of stream inside a chunk",
       .response = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\nabc",
       .expected = err("Failed to read chunk: " + eof_body)},
      {.name = "invalid UTF-8 in a chunk-size line",
       .response = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\xff\r\nabc\r\n0\r\n\r\n",
       .expected = err("Failed to read chunk size: " + not_utf8)},
      {.name = "status line of one word",
       .response = "HTTP/1.1\r\nContent-Length: 2\r\n\r\nhi",
       .expected = ok("hi")},
      {.name = "status code with a letter reads as 0, which is success",
       .response = "HTTP/1.1 4O4 Not Found\r\nContent-Length: 3\r\n\r\nabc",
       .expected = ok("abc")},
      {.name = "status code above 65535 reads as 0",
       .response = "HTTP/1.1 65936 Odd\r\nContent-Length: 2\r\n\r\nhi",
       .expected = ok("hi")},
      {.name = "connection closed before the first byte",
       .response = "",
       .expected = ok("")},
      {.name = "status 399 is success",
       .response = "HTTP/1.1 399 Odd\r\nContent-Length: 4\r\n\r\nbody",
       .expected = ok("body")},
      {.name = "status 400",
       .response = "HTTP/1.1 400 Bad Request\r\nContent-Length: 3\r\n\r\nbad",
       .expected = err("Docker API error 400: bad")},
      {.name = "status 404",
       .response = "HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\nContent-Length: 42\r\n\r\n"
                   "{\"message\":\"No such container: deadbeef\"}\n",
       .expected = err("Docker API error 404: {\"message\":\"No such container: deadbeef\"}\n")},
      {.name = "status 409",
       .response = "HTTP/1.1 409 Conflict\r\nContent-Length: 12\r\n\r\nin conflict!",
       .expected = err("Docker API error 409: in conflict!")},
      {.name = "status 500 with a chunked body",
       .response = "HTTP/1.1 500 Internal Server Error\r\nTransfer-Encoding: chunked\r\n\r\n4\r\noops\r\n0\r\n\r\n",
       .expected = err("Docker API error 500: oops")},
      {.name = "status 500 without a body",
       .response = "HTTP/1.1 500 Internal Server Error\r\n\r\n",
       .expected = err("Docker API error 500: ")},
      {.name = "status with a leading plus",
       .response = "HTTP/1.1 +404 Not Found\r\n\r\n",
       .expected = err("Docker API error 404: ")},
      {.name = "status words split at tabs and Unicode blanks",
       .response = "HTTP/1.1\t\xe3\x80\x80" "404\tNot Found\r\n\r\n",
       .expected = err("Docker API error 404: ")},
      {.name = "lower-case content-length is not recognised",
       .response = "HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\nhello",
       .expected = ok("")},
      {.name = "a blank before the colon is not recognised",
       .response = "HTTP/1.1 200 OK\r\nContent-Length : 5\r\n\r\nhello",
       .expected = ok("")},
      {.name = "Content-Length without a blank, with a plus, with surrounding white space",
       .response = "HTTP/1.1 200 OK\r\n\xc2\xa0 Content-Length:+5\t\xc2\xa0\r\n\r\nhello",
       .expected = ok("hello")},
      {.name = "an unreadable later Content-Length leaves 0",
       .response = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: five\r\n\r\nhello",
       .expected = ok("")},
      {.name = "a later Content-Length replaces an earlier one",
       .response = "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 3\r\n\r\nhello",
       .expected = ok("hel")},
      {.name = "a header line ended by LF alone",
       .response = "HTTP/1.1 200 OK\nContent-Length: 2\n\nhi",
       .expected = ok("hi")},
      {.name = "header ended by end of stream",
       .response = "HTTP/1.1 200 OK\r\nServer: Docker",
       .expected = ok("")},
      {.name = "end of stream inside a Content-Length body",
       .response = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc",
       .expected = err("Failed to read body: " + eof_body)},
      {.name = "invalid UTF-8 in the body is replaced",
       .response = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\na\xff" "b",
       .expected = ok("a\xef\xbf\xbd" "b")},
      {.name = "invalid UTF-8 in the status line",
       .response = "HTTP/1.1 200 \xff\r\n\r\n",
       .expected = err("Failed to read response: " + not_utf8)},
      {.name = "invalid UTF-8 in a header line",
       .response = "HTTP/1.1 200 OK\r\nX-Bad: \xc3\x28\r\n\r\n",
       .expected = err("Failed to read header: " + not_utf8)},
  };
  for (const Row& row : rows) {
    // Escaped, so that CR, LF and invalid bytes stay legible in a failure message.
    SCOPED_TRACE(std::string(row.name) + ": " + escaped(row.response));
    EXPECT_EQ(outcome(respond(row.response, row.keep_open)), row.expected);
  }
}

// A body larger than the 8192-byte reader buffer comes partly from the
// buffer, partly straight from the connection.
TEST(ReadHttpResponse, BodyLongerThanTheReaderBuffer) {
  // The header takes 42 bytes, so a first read that fills the buffer brings 8150 bytes of the body
  // and leaves 11850 for later reads.
  const std::string body(20000, 'z');
  // The extra "trailing" shows that the direct reads stop at the announced length too.
  const auto result = respond("HTTP/1.1 200 OK\r\nContent-Length: 20000\r\n\r\n" + body + "trailing");
  // Must stop the test on failure, since the next line dereferences the result.
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, body);
}

// A body or chunk announced beyond what one response may hold fails before
// anything is reserved or read; one that fits fails at the end of the stream.
TEST(ReadHttpResponse, AnnouncedLengthBeyondTheLimitFailsAtOnce) {
  const std::string too_large = "response larger than 64 MiB";
  // 9223372036854775808 is 2^63, one more than a signed 64-bit number holds. The connection stays
  // open, so a reader that tried to fetch the body would wait for the deadline and give another
  // error.
  EXPECT_EQ(outcome(respond("HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775808\r\n\r\nabc", true)),
            err("Failed to read body: " + too_large));
  // The largest 64-bit value: adding the bytes already read to it would wrap round to a small
  // total, so the limit check has to hold without that sum.
  EXPECT_EQ(outcome(respond("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\nabc", true)),
            err("Failed to read chunk: " + too_large));
  // 67108864 is exactly 64 MiB, but the 45 bytes of status line and header already count, so the
  // response as a whole is too large.
  EXPECT_EQ(outcome(respond("HTTP/1.1 200 OK\r\nContent-Length: 67108864\r\n\r\nabc", true)),
            err("Failed to read body: " + too_large));
  // This length is within the limit, so the body is really read; the writing end is shut down here
  // to provide the end of stream.
  EXPECT_EQ(outcome(respond("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\nabc")),
            err("Failed to read body: failed to fill whole buffer"));
}

// The limit counts every byte of the response, status line and header
// included: exactly 64 MiB is read, one byte more is not.
TEST(ReadHttpResponse, WholeResponseUpToTheLimit) {
  constexpr std::size_t kLimit = std::size_t{64} << 20;
  // The first round hits the limit exactly, the second passes it by one byte.
  for (const std::size_t extra : {std::size_t{0}, std::size_t{1}}) {
    SCOPED_TRACE(extra);
    const std::string head_without_length = "HTTP/1.1 200 OK\r\nContent-Length: \r\n\r\n";
    // The header without its digits is 37 bytes, so the body is 67108864 - 37 - 8 = 67108819
    // bytes, or 67108820 in the second round.
    const std::size_t body_size = kLimit - head_without_length.size() - 8 + extra;  // 8 digits
    const std::string response =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_size) + "\r\n\r\n" + std::string(body_size, 'b');
    // Checks the assumption of 8 digits; with another count the response would miss the boundary
    // under test.
    ASSERT_EQ(response.size(), kLimit + extra);

    // respond() would block on a response of this size, as it sends everything before it reads.
    test::SocketFeed feed(response);
    const auto result = read_http_response(feed.reader(), Deadline(std::chrono::seconds(60)));
    if (extra == 0) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(result->size(), body_size);
    } else {
      // The header alone is far below the limit, so the error comes from the body step.
      EXPECT_EQ(outcome(result), err("Failed to read body: response larger than 64 MiB"));
    }
  }
}

}  // namespace
}  // namespace velmo::backend::docker
