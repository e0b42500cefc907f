// Teardown order and bounds, the receive time-out of every exchange, and
// the engine probe, against the scripted engine.

#include "backend/docker/docker_backend.hpp"
#include "backend/docker/http_exchange.hpp"
#include "support/escaped.hpp"
#include "backend/docker/fake_engine.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace velmo::backend::docker {
namespace {

using namespace std::chrono_literals;
using test::answer;
using test::FakeEngine;
using test::json;
using test::no_content;
using test::Reply;

// Tests compare the whole request log with this list, so a missing, repeated, extra or reordered
// request fails them.
const std::vector<std::string> kTeardownLines = {
    "POST /containers/dead/kill HTTP/1.1",
    "POST /containers/dead/wait?condition=not-running HTTP/1.1",
    "DELETE /containers/dead?force=true HTTP/1.1",
};

// Hands one end to the backend and leaves the other in `peer`. The caller keeps `peer` open for as
// long as the shell should seem to run, since closing it makes the backend read end of stream.
base::UniqueFd socket_pair_end(base::UniqueFd& peer) {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds), 0);
  peer.reset(fds[1]);
  return base::UniqueFd(fds[0]);
}

TEST(DockerTeardown, KillWaitRemoveEvenWhenKillFails) {
  struct Row {
    const char* name;
    std::vector<Reply> script;
  };
  const Row rows[] = {
      {.name = "all answered", .script = {no_content(), json(200, "{\"StatusCode\":137}"), no_content()}},
      {.name = "kill refused", .script = {json(409, "{\"message\":\"not running\"}")}},
      {.name = "kill connection dropped", .script = {answer("")}},
      {.name = "every step refused", .script = {json(500, "{}"), json(404, "{}"), json(500, "{}")}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeEngine engine(row.script);
    // The requests go out from the backend's destructor, so the inner block must end before the
    // log is read. `peer` is declared outside it and stays open throughout.
    base::UniqueFd peer;
    { DockerBackend backend(engine.socket_path(), "dead", socket_pair_end(peer)); }
    EXPECT_EQ(engine.request_lines(), kTeardownLines);
  }
}

TEST(DockerTeardown, EndedShellStillSendsAllThree) {
  FakeEngine engine;
  base::UniqueFd peer;
  {
    DockerBackend backend(engine.socket_path(), "dead", socket_pair_end(peer));
    peer.reset();
    std::uint8_t buffer[4];
    // The 99 replaces an error, so only a successful read of 0 bytes, the end of the stream,
    // passes. That read also clears the alive state checked next.
    ASSERT_EQ(backend.read(buffer).value_or(99), 0u);
    ASSERT_FALSE(backend.is_alive());
  }
  EXPECT_EQ(engine.request_lines(), kTeardownLines);
}

TEST(DockerTeardown, WaitGivesUpAfterThreeSeconds) {
  // Kill is answered, then the wait request gets no bytes on a connection that stays open. The
  // lower bound below shows that teardown really waited, the upper one that it gave up, and the
  // log that the DELETE still followed.
  FakeEngine engine({no_content(), {"", Reply::Then::hold}});
  base::UniqueFd peer;
  const auto start = std::chrono::steady_clock::now();
  { DockerBackend backend(engine.socket_path(), "dead", socket_pair_end(peer)); }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(engine.request_lines(), kTeardownLines);
  EXPECT_GE(elapsed, 2900ms);
  EXPECT_LT(elapsed, 5s);
}

TEST(DockerTeardown, UnreachableEngineEndsAtOnce) {
  base::UniqueFd peer;
  DockerBackend backend("/nonexistent/velmo/engine.sock", "dead", socket_pair_end(peer));
  // Nothing to observe but that destruction returns; ASan sees the fds closed.
}

TEST(DockerExchange, EveryReceiveIsBounded) {
  // The first reply sends nothing, so time runs out before any response head arrives. The second
  // announces 10 body bytes and sends 3, so the head is accepted and the body read times out. The
  // error texts tell the two phases apart.
  FakeEngine engine({{"", Reply::Then::hold}, {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", Reply::Then::hold}});
  auto silent = docker_post(engine.socket_path(), "/containers/x/kill", std::nullopt, Deadline(200ms));
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error(), "Failed to read response: timed out");
  auto stalled = docker_post(engine.socket_path(), "/containers/x/kill", std::nullopt, Deadline(200ms));
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error(), "Failed to read body: timed out");
}

TEST(DockerExchange, JsonPostCarriesItsBody) {
  FakeEngine engine({json(200, "{\"ok\":true}")});
  // Content-Length counts bytes, not characters: the accented letter takes two (c3 a9), so these 9
  // characters make the 10 expected below.
  auto result = docker_post(engine.socket_path(), "/containers/create", std::string_view("{\"a\":\"\xc3\xa9\"}"),
                            Deadline(10s));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, "{\"ok\":true}");
  ASSERT_EQ(engine.requests().size(), 1u);
  EXPECT_EQ(test::escaped(engine.requests()[0]),
            test::escaped("POST /containers/create HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
                          "Content-Length: 10\r\n\r\n{\"a\":\"\xc3\xa9\"}"));
}

// A socket file on which nothing listens.
class DeadSocket {
 public:
  // bind creates the socket file, and without a listen call a connect to it is refused. The
  // descriptor closes when the constructor returns, but the file stays until the destructor
  // removes the directory.
  DeadSocket() {
    char templ[] = "/tmp/velmo-dead-XXXXXX";
    directory_ = ::mkdtemp(templ);
    path_ = directory_ + "/engine.sock";
    base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  ~DeadSocket() { std::filesystem::remove_all(directory_); }
  const std::string& path() const { return path_; }

 private:
  std::string directory_;
  std::string path_;
};

TEST(DockerProbe, Table) {
  struct Row {
    const char* name;
    Reply reply;
    bool available;
  };
  // A probe needs both a status below the error range (399 passes, 500 does not) and "OK"
  // somewhere in the decoded body, in capitals. The chunked row has it at the end of a 6-byte
  // chunk, "all OK".
  const Row rows[] = {
      {.name = "OK", .reply = answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK"), .available = true},
      {.name = "OK inside a chunked body",
       .reply = answer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nall OK\r\n0\r\n\r\n"),
       .available = true},
      {.name = "status 399", .reply = answer("HTTP/1.1 399 X\r\nContent-Length: 2\r\n\r\nOK"), .available = true},
      {.name = "body without OK", .reply = answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"), .available = false},
      {.name = "status 500 with OK",
       .reply = answer("HTTP/1.1 500 Oops\r\nContent-Length: 2\r\n\r\nOK"),
       .available = false},
      {.name = "connection dropped", .reply = answer(""), .available = false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeEngine engine({row.reply});
    auto available = DockerBackendFactory(engine.socket_path()).is_available();
    ASSERT_TRUE(available);
    EXPECT_EQ(*available, row.available);
    ASSERT_EQ(engine.requests().size(), 1u);
    EXPECT_EQ(engine.requests()[0], "GET /_ping HTTP/1.1\r\nHost: localhost\r\n\r\n");
  }
}

TEST(DockerProbe, NoEngine) {
  DeadSocket dead;
  // A missing file and a refused connection both count as a plain "not available", not as an
  // error. `create` below does report the failure, with the system's error text.
  for (const std::string& path : {std::string("/nonexistent/velmo/engine.sock"), dead.path()}) {
    SCOPED_TRACE(path);
    auto available = DockerBackendFactory(path).is_available();
    ASSERT_TRUE(available);
    EXPECT_FALSE(*available);
  }
  auto backend = DockerBackendFactory(dead.path()).create({});
  ASSERT_FALSE(backend);
  EXPECT_EQ(backend.error(), "Failed to connect to Docker socket: Connection refused (os error 111)");
}

}  // namespace
}  // namespace velmo::backend::docker
