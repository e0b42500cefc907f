// Every call on the engine ends within its bound however the engine
// misbehaves: silent, with a full backlog, trickling, or sending without
// end. Each test prints the times it measured.

#include "backend/docker/docker_backend.hpp"
#include "backend/docker/fake_engine.hpp"
#include "backend/docker/http_exchange.hpp"
#include "support/escaped.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace velmo::backend::docker {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using test::endless;
using test::FakeEngine;
using test::FullBacklog;
using test::json;
using test::no_content;
using test::Reply;
using test::silence;

// The steady clock keeps these times right when the system clock is changed. The cast drops
// fractions, so 1999.9 ms reads as 1999.
milliseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// The cast to long long matches %lld on platforms where the count has another integer type.
void print_time(const std::string& what, milliseconds took) {
  std::printf("[ measured ] %s: %lld ms\n", what.c_str(), static_cast<long long>(took.count()));
}

// Within [bound, bound + slack]: the bound is what ends the call, and it does end it.
void expect_bounded(milliseconds took, milliseconds bound, milliseconds slack = 1500ms) {
  // The lower check catches a call that failed early for some other reason. It allows 100 ms for
  // rounding and early wake-ups, so a bound of 2000 ms with the default slack accepts 1900 to 3500
  // ms.
  EXPECT_GE(took, bound - 100ms);
  EXPECT_LE(took, bound + slack);
}

// Gives a backend a connected stream without an attach. The caller has to keep `peer` open for as
// long as the backend is in use, because closing it would look like the end of the stream.
base::UniqueFd socket_pair_end(base::UniqueFd& peer) {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds), 0);
  peer.reset(fds[1]);
  return base::UniqueFd(fds[0]);
}

BackendConfig config_80x24() {
  BackendConfig config;
  config.cols = 80;
  config.rows = 24;
  return config;
}

// An engine that accepts every connection and never answers, or one whose
// backlog is full so that no connection is ever accepted.
enum class Unresponsive { silent, full_backlog };

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// enum. Without it a failing case would show its parameter as a bare value.
void PrintTo(Unresponsive kind, std::ostream* out) {
  *out << (kind == Unresponsive::silent ? "silent" : "full backlog");
}

// The constructor sets one of the two pointers and leaves the other null. path() relies on that,
// and the tests use `silent` as the sign that there are request lines to check.
struct UnresponsiveEngine {
  explicit UnresponsiveEngine(Unresponsive kind) {
    // Eight silent replies cover the five requests of the resize, kill and destroy test. Requests
    // past the end of a script are answered at once, which would cut the measured times short.
    if (kind == Unresponsive::silent)
      silent = std::make_unique<FakeEngine>(std::vector<Reply>(8, silence()));
    else
      backlog = std::make_unique<FullBacklog>();
  }
  const std::string& path() const { return silent ? silent->socket_path() : backlog->socket_path(); }

  std::unique_ptr<FakeEngine> silent;
  std::unique_ptr<FullBacklog> backlog;
};

class UnresponsiveEngineTest : public ::testing::TestWithParam<Unresponsive> {
 protected:
  // The stage at which time runs out depends on the engine. A silent one accepts the connection,
  // so the wait ends in the read that `what` names; with a full backlog the connect itself times
  // out and `what` plays no part.
  std::string connect_or_read(std::string_view what) const {
    return GetParam() == Unresponsive::silent ? "Failed to read " + std::string(what) + ": timed out"
                                              : "Failed to connect to Docker socket: timed out";
  }
  std::string name() const { return GetParam() == Unresponsive::silent ? "silent" : "full backlog"; }
};

TEST_P(UnresponsiveEngineTest, ProbeSaysNoEngineWithinTwoSeconds) {
  UnresponsiveEngine engine(GetParam());
  const auto start = Clock::now();
  const auto available = DockerBackendFactory(engine.path()).is_available();
  const auto took = since(start);
  print_time(name() + " probe", took);
  // An engine that cannot be reached is a valid answer of false and not an error, so the result
  // has to hold a value before that value is checked.
  ASSERT_TRUE(available);
  EXPECT_FALSE(*available);
  expect_bounded(took, 2000ms);
}

TEST_P(UnresponsiveEngineTest, ResizeKillAndDestroyAreBounded) {
  UnresponsiveEngine engine(GetParam());
  base::UniqueFd peer;
  // Built directly, without a create, so that the engine sees just the requests of this test and
  // no reply is spent on the set-up.
  auto backend = std::make_unique<DockerBackend>(engine.path(), "dead", socket_pair_end(peer));

  auto start = Clock::now();
  // Columns come first here, while the request line puts the height first: resize(100, 30) is sent
  // as h=30&w=100.
  const auto resized = backend->resize(100, 30);
  const auto resize_took = since(start);
  print_time(name() + " resize", resize_took);
  ASSERT_FALSE(resized);
  EXPECT_EQ(resized.error(), connect_or_read("response"));
  expect_bounded(resize_took, 5000ms);

  start = Clock::now();
  // Unlike resize, kill reports success although its request timed out, and the backend counts as
  // dead from then on. The engine's silence costs the caller 2 s and no error.
  EXPECT_TRUE(backend->kill());
  const auto kill_took = since(start);
  print_time(name() + " kill", kill_took);
  EXPECT_FALSE(backend->is_alive());
  expect_bounded(kill_took, 2000ms);

  // Kill, wait and removal each spend their own share: about 10 s in all.
  start = Clock::now();
  // The destructor runs inside the measured span. It sends its own kill although kill() was
  // already called, hence the two kill lines in the list below. Three time-outs in a row can each
  // overrun a little, so the slack is 2 s.
  backend.reset();
  const auto destroy_took = since(start);
  print_time(name() + " destroy", destroy_took);
  expect_bounded(destroy_took, 10000ms, 2000ms);
  // With a full backlog no connection is accepted, so there are no request lines to compare.
  if (engine.silent) {
    const std::vector<std::string> expected = {
        "POST /containers/dead/resize?h=30&w=100 HTTP/1.1",
        "POST /containers/dead/kill HTTP/1.1",
        "POST /containers/dead/kill HTTP/1.1",
        "POST /containers/dead/wait?condition=not-running HTTP/1.1",
        "DELETE /containers/dead?force=true HTTP/1.1",  // still attempted
    };
    EXPECT_EQ(engine.silent->request_lines(), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, UnresponsiveEngineTest,
                         ::testing::Values(Unresponsive::silent, Unresponsive::full_backlog),
                         [](const auto& info) {
                           // GoogleTest allows just letters, digits and underscores in these
                           // names, so the text of name(), with its blank, cannot be used.
                           return info.param == Unresponsive::silent ? std::string("Silent")
                                                                     : std::string("FullBacklog");
                         });

// The id returns in the paths of kCleanUpLines and in the request lines the tests spell out, so
// they have to change together.
const std::string kCreated = "{\"Id\":\"c0ffee\"}";
const std::vector<std::string> kCleanUpLines = {
    "POST /containers/c0ffee/kill HTTP/1.1",
    "DELETE /containers/c0ffee?force=true HTTP/1.1",
};

// The error text of a create (or "created") and how long it took.
struct TimedCreate {
  std::string outcome;
  milliseconds took;
};

TimedCreate timed_create(const std::string& socket_path, const std::string& what) {
  const auto start = Clock::now();
  auto backend = DockerBackendFactory(socket_path).create(config_80x24());
  // Braces evaluate from left to right, so the time is taken last but before `backend` is
  // destroyed. The clean-up of a failed create happens inside create() and is counted; the
  // destructor of a successful one would not be.
  TimedCreate timed{backend ? std::string("created") : backend.error(), since(start)};
  print_time(what, timed.took);
  return timed;
}

std::vector<std::string> joined(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The engine created the container and attached, then stopped answering:
// the create ends with its 20 s, and the clean-up still tries, with its own
// 2 + 5 s.
TEST(DockerCreateBound, EngineFallsSilentAfterTheAttach) {
  // Replies are used in the order of the requests: create and attach are answered, then start,
  // kill and removal each meet silence. The attach connection stays open meanwhile, so the failure
  // comes from the start request.
  FakeEngine engine({json(201, kCreated), {"HTTP/1.1 101 UPGRADED\r\n\r\n", Reply::Then::keep}, silence(), silence(),
                     silence()});
  const auto create = timed_create(engine.socket_path(), "create, silent after the attach");
  EXPECT_EQ(create.outcome, "Failed to read response: timed out");
  // 20 s for the create, 2 s for the kill and 5 s for the removal make 27 s. If the clean-up
  // shared the spent deadline, the call would end near 20 s and fail the lower check.
  expect_bounded(create.took, 27000ms, 2000ms);
  EXPECT_EQ(engine.request_lines(),
            joined({"POST /containers/create HTTP/1.1",
                    "POST /containers/c0ffee/attach?stream=1&stdin=1&stdout=1&stderr=1 HTTP/1.1",
                    "POST /containers/c0ffee/start HTTP/1.1"},
                   kCleanUpLines));
}

TEST(DockerCreateBound, AttachThatNeverAnswers) {
  // The script ends with the attach, so kill and removal fall past its end and are answered at
  // once. The time measured is therefore the 20 s of the create alone.
  FakeEngine engine({json(201, kCreated), silence()});
  const auto create = timed_create(engine.socket_path(), "create, attach never answered");
  EXPECT_EQ(create.outcome, "Failed to read attach response: timed out");
  expect_bounded(create.took, 20000ms, 2000ms);  // the clean-up is answered at once
  // Create, attach, kill and removal; the start is never sent.
  EXPECT_EQ(engine.request_lines().size(), 4u);
}

TEST(DockerCreateBound, FullBacklog) {
  FullBacklog engine;
  const auto create = timed_create(engine.socket_path(), "create, full backlog");
  EXPECT_EQ(create.outcome, "Failed to connect to Docker socket: timed out");
  // No container was made, so there is nothing to clean up and no further 7 s to add.
  expect_bounded(create.took, 20000ms);
}

// An attach response whose header never ends: the size bound ends it long
// before the deadline, and the half-made container is removed.
TEST(DockerCreateBound, AttachHeaderWithoutEnd) {
  // Each line is 1012 bytes (10 + 1000 + 2), far below the limit, so the bound has to count the
  // whole header: it takes about 66,300 such lines to reach 64 MiB.
  const std::string filler = "X-Filler: " + std::string(1000, 'f') + "\r\n";
  FakeEngine engine({json(201, kCreated), endless("HTTP/1.1 101 UPGRADED\r\n", filler)});
  const auto create = timed_create(engine.socket_path(), "create, endless attach header");
  EXPECT_EQ(create.outcome, "Failed to read header: response larger than 64 MiB");
  const auto lines = engine.request_lines();
  // Stops the test here when lines are missing, since `lines.end() - 2` needs at least two of
  // them.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()), kCleanUpLines);
}

struct StreamRow {
  const char* name;
  Reply reply;
  std::vector<std::string> accepted;  // the stage in which the bound hits may vary with timing
};

// A fresh engine with a one-reply script serves each row, so rows cannot affect one another. A
// success gets a prefix that matches no accepted text, so it fails the row and shows what was
// read.
std::string outcome_of(const StreamRow& row, milliseconds budget, milliseconds* took) {
  FakeEngine engine({row.reply});
  const auto start = Clock::now();
  auto result = docker_post(engine.socket_path(), "/containers/x/resize?h=1&w=1", std::nullopt, Deadline(budget));
  *took = since(start);
  print_time(row.name, *took);
  return result ? "success: " + *result : result.error();
}

// A response that trickles in spends the deadline of the whole exchange,
// not a time-out per receive.
TEST(DockerExchangeBound, TricklingEndsAtTheDeadline) {
  // With a piece every 20 ms, a time-out restarted by each receive would never fire. The body row
  // would need about 2000 s for its 100000 bytes, so an end near 1 s can come just from the
  // deadline of the whole exchange.
  constexpr auto kEvery = 20ms;
  const StreamRow rows[] = {
      {.name = "trickled status line",
       .reply = endless("", "H", kEvery),
       .accepted = {"Failed to read response: timed out"}},
      {.name = "trickled header lines",
       .reply = endless("HTTP/1.1 200 OK\r\n", "X-Slow: 1\r\n", kEvery),
       .accepted = {"Failed to read header: timed out"}},
      {.name = "trickled body",
       .reply = endless("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", "x", kEvery),
       .accepted = {"Failed to read body: timed out"}},
      {.name = "trickled chunks",
       .reply = endless("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "1\r\na\r\n", kEvery),
       .accepted = {"Failed to read chunk size: timed out", "Failed to read chunk: timed out"}},
  };
  for (const StreamRow& row : rows) {
    SCOPED_TRACE(row.name);
    milliseconds took{};
    const std::string outcome = outcome_of(row, 1000ms, &took);
    EXPECT_NE(std::find(row.accepted.begin(), row.accepted.end(), outcome), row.accepted.end()) << outcome;
    expect_bounded(took, 1000ms);
  }
}

// A response that keeps coming as fast as it can stops at 64 MiB.
TEST(DockerExchangeBound, EndlessResponsesStopAtTheSizeLimit) {
  const std::string too_large = "response larger than 64 MiB";
  const std::string filler = "X-Filler: " + std::string(1000, 'f') + "\r\n";
  // The size line is hexadecimal: 400 is 1024, the number of data bytes that follow. The two must
  // agree, or the row would fail on a malformed chunk before it reached the limit.
  const std::string chunk = "400\r\n" + std::string(1024, 'c') + "\r\n";
  const StreamRow rows[] = {
      {.name = "endless status line",
       .reply = endless("HTTP/1.1 200 ", std::string(4096, 's')),
       .accepted = {"Failed to read response: " + too_large}},
      {.name = "endless header lines",
       .reply = endless("HTTP/1.1 200 OK\r\n", filler),
       .accepted = {"Failed to read header: " + too_large}},
      {.name = "one endless header line",
       .reply = endless("HTTP/1.1 200 OK\r\nX-Long: ", std::string(4096, 'l')),
       .accepted = {"Failed to read header: " + too_large}},
      {.name = "endless chunks",
       .reply = endless("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", chunk),
       .accepted = {"Failed to read chunk size: " + too_large, "Failed to read chunk: " + too_large}},
  };
  for (const StreamRow& row : rows) {
    SCOPED_TRACE(row.name);
    milliseconds took{};
    // The budget of 60 s is meant to be far more than 64 MiB needs over a local socket. If time
    // ran out first, the text would say so and match no accepted entry.
    const std::string outcome = outcome_of(row, 60000ms, &took);
    // The outcome is cut to 200 characters and escaped because an unexpected success could carry
    // megabytes of filler into the log.
    EXPECT_NE(std::find(row.accepted.begin(), row.accepted.end(), outcome), row.accepted.end())
        << test::escaped(outcome.substr(0, 200));
  }
}

}  // namespace
}  // namespace velmo::backend::docker
