// Reading, writing, resizing and killing an attached container backend. The
// attach stream is the scripted engine's kept connection, or one end of a
// socket pair when no engine is involved.

#include "backend/docker/docker_backend.hpp"
#include "support/escaped.hpp"
#include "backend/docker/fake_engine.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>
#include <vector>

namespace velmo::backend::docker {
namespace {

using test::answer;
using test::escaped;
using test::FakeEngine;
using test::json;
using test::no_content;
using test::Reply;

constexpr const char* kNoEngine = "/nonexistent/velmo/engine.sock";

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Reads what the backend offers within a few seconds, stopping at `want` bytes.
std::string read_some(Backend& backend, int from_fd_hint, std::size_t want) {
  std::string got;
  std::uint8_t buffer[8192];
  for (int i = 0; i < 100 && got.size() < want; ++i) {
    test::wait_readable(from_fd_hint, 50);
    auto n = backend.read(buffer);
    if (n && *n == 0) break;
    if (n) got.append(reinterpret_cast<char*>(buffer), *n);
  }
  return got;
}

struct Pair {
  std::unique_ptr<DockerBackend> backend;
  base::UniqueFd peer;
};

// A backend whose stream is one end of a socket pair; its teardown finds no engine.
Pair backend_on_socket_pair() {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds), 0);
  return {std::make_unique<DockerBackend>(kNoEngine, "id", base::UniqueFd(fds[0])), base::UniqueFd(fds[1])};
}

std::vector<Reply> script_with_attach(std::string attach_response, Reply::Then then = Reply::Then::keep) {
  return {json(201, "{\"Id\":\"feed\"}"), {std::move(attach_response), then}, no_content(), no_content()};
}

BackendConfig config_80x24() {
  BackendConfig config;
  config.cols = 80;
  config.rows = 24;
  return config;
}

// A fast shell's first prompt arrives in the same receive as the attach
// response: the first reads hand it out, in order, before the stream's own bytes.
TEST(DockerStream, BytesBehindTheAttachHeaderComeFirst) {
  FakeEngine engine(script_with_attach("HTTP/1.1 101 UPGRADED\r\nUpgrade: tcp\r\n\r\nroot@feed:/# "));
  auto backend = DockerBackendFactory(engine.socket_path()).create(config_80x24());
  ASSERT_TRUE(backend) << backend.error();
  base::UniqueFd shell = engine.take_kept();
  ASSERT_TRUE(shell);
  auto& docker = dynamic_cast<DockerBackend&>(**backend);
  ASSERT_EQ(::send(shell.get(), "later", 5, MSG_NOSIGNAL), 5);
  ASSERT_TRUE(test::wait_readable(docker.stream_fd(), 5000));

  std::string got;
  std::uint8_t buffer[5];
  for (const char* expected : {"root@", "feed:", "/# "}) {
    auto n = docker.read(buffer);
    ASSERT_TRUE(n) << n.error().message();
    got.assign(reinterpret_cast<char*>(buffer), *n);
    EXPECT_EQ(escaped(got), escaped(expected));
  }
  EXPECT_EQ(escaped(read_some(docker, docker.stream_fd(), 5)), "later");
  auto nothing = docker.read(buffer);
  ASSERT_FALSE(nothing);
  EXPECT_TRUE(nothing.error().would_block());
  EXPECT_TRUE(docker.is_alive());

  // And the other way: what the backend writes reaches the shell's side.
  ASSERT_TRUE(docker.write(bytes_of("ls\r")));
  ASSERT_TRUE(test::wait_readable(shell.get(), 5000));
  char sent[16] = {};
  EXPECT_EQ(::recv(shell.get(), sent, sizeof sent, 0), 3);
  EXPECT_EQ(std::string(sent, 3), "ls\r");
}

// Reads never wait: the attach stream is handed over non-blocking.
TEST(DockerStream, AttachStreamIsNonBlocking) {
  FakeEngine engine(script_with_attach("HTTP/1.1 101 UPGRADED\r\n\r\n"));
  auto backend = DockerBackendFactory(engine.socket_path()).create(config_80x24());
  ASSERT_TRUE(backend) << backend.error();
  base::UniqueFd shell = engine.take_kept();
  auto& docker = dynamic_cast<DockerBackend&>(**backend);
  const int flags = ::fcntl(docker.stream_fd(), F_GETFL);
  ASSERT_GE(flags, 0);
  EXPECT_NE(flags & O_NONBLOCK, 0);
  EXPECT_NE(::fcntl(docker.stream_fd(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST(DockerStream, HeaderEndedByEndOfStreamStillCreates) {
  FakeEngine engine(script_with_attach("HTTP/1.1 101 UPGRADED\r\nUpgrade: tcp\r\n", Reply::Then::close));
  auto backend = DockerBackendFactory(engine.socket_path()).create(config_80x24());
  ASSERT_TRUE(backend) << backend.error();
  std::uint8_t buffer[16];
  auto n = (*backend)->read(buffer);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0u);
  EXPECT_FALSE((*backend)->is_alive());
}

TEST(DockerStream, ReadFollowsTheContract) {
  auto [backend, peer] = backend_on_socket_pair();
  std::uint8_t buffer[8];

  auto empty = backend->read(buffer);
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().would_block());
  EXPECT_TRUE(backend->is_alive());

  ASSERT_EQ(::send(peer.get(), "0123456789", 10, 0), 10);
  auto first = backend->read(buffer);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, 8u);  // at most the buffer's length
  auto second = backend->read(buffer);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, 2u);

  peer.reset();
  auto end = backend->read(buffer);
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, 0u);
  EXPECT_FALSE(backend->is_alive());
  auto again = backend->read(buffer);  // reads again, reports what it gets
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 0u);
}

TEST(DockerStream, ResetConnectionClearsAlive) {
  auto [backend, peer] = backend_on_socket_pair();
  // Closing a socket with unread data resets the connection.
  ASSERT_TRUE(backend->write(bytes_of("unread")));
  peer.reset();
  std::uint8_t buffer[8];
  auto result = backend->read(buffer);
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().would_block());
  EXPECT_EQ(result.error().os_error, ECONNRESET);
  EXPECT_FALSE(backend->is_alive());
}

TEST(DockerStream, WriteIntoAFullBufferStopsWithWouldBlock) {
  auto [backend, peer] = backend_on_socket_pair();
  EXPECT_TRUE(backend->write({}));  // empty: nothing touched

  const std::string big(8 << 20, 'x');
  auto result = backend->write(bytes_of(big));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().would_block());
  EXPECT_GT(result.error().bytes_written, 0u);
  EXPECT_LT(result.error().bytes_written, big.size());
  EXPECT_TRUE(backend->is_alive());

  // Exactly the accepted bytes arrived; the rest was not sent.
  std::size_t received = 0;
  char sink[65536];
  for (;;) {
    const ssize_t n = ::recv(peer.get(), sink, sizeof sink, MSG_DONTWAIT);
    if (n <= 0) break;
    received += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(received, result.error().bytes_written);
}

TEST(DockerStream, WriteToAGonePeerIsBrokenPipeNotASignal) {
  auto [backend, peer] = backend_on_socket_pair();
  peer.reset();
  auto result = backend->write(bytes_of("echo hi\r"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().os_error, EPIPE);
  EXPECT_EQ(result.error().message(), "Broken pipe (os error 32)");
  EXPECT_TRUE(backend->is_alive());
}

TEST(DockerStream, KillSucceedsAndClearsAliveWithoutAnEngine) {
  auto [backend, peer] = backend_on_socket_pair();
  EXPECT_TRUE(backend->kill());
  EXPECT_FALSE(backend->is_alive());
  // The stream stays open.
  ASSERT_EQ(::send(peer.get(), "x", 1, 0), 1);
  std::uint8_t buffer[4];
  auto n = backend->read(buffer);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 1u);
}

TEST(DockerStream, ResizeAndKillRequests) {
  FakeEngine engine({no_content(), json(500, "{\"message\":\"not running\"}"), json(409, "{}")});
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds), 0);
  base::UniqueFd peer(fds[1]);
  {
    DockerBackend backend(engine.socket_path(), "feed", base::UniqueFd(fds[0]));
    EXPECT_TRUE(backend.resize(100, 30));
    EXPECT_TRUE(backend.kill());  // answered 500, still success
    EXPECT_FALSE(backend.is_alive());
    auto after = backend.resize(120, 40);  // goes out although not alive
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error(), "Docker API error 409: {}");
  }
  const std::vector<std::string> expected = {
      "POST /containers/feed/resize?h=30&w=100 HTTP/1.1",
      "POST /containers/feed/kill HTTP/1.1",
      "POST /containers/feed/resize?h=40&w=120 HTTP/1.1",
      "POST /containers/feed/kill HTTP/1.1",  // the teardown kills again
      "POST /containers/feed/wait?condition=not-running HTTP/1.1",
      "DELETE /containers/feed?force=true HTTP/1.1",
  };
  EXPECT_EQ(engine.request_lines(), expected);
}

TEST(DockerStream, ResizeWithoutEngine) {
  auto [backend, peer] = backend_on_socket_pair();
  auto result = backend->resize(80, 24);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to connect to Docker socket: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace velmo::backend::docker
