// Creating a container backend against the scripted engine: the exact
// requests, the create body, the id rules, the attach response and every
// failure with what is cleaned up after it.

#include "backend/docker/create_body.hpp"
#include "backend/docker/docker_backend.hpp"
#include "support/escaped.hpp"
#include "backend/docker/fake_engine.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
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

// The comparison includes the indentation, so any change of blanks in the body also changes the
// 614 in the tests below. The defaults come to 256 MiB of memory (256 × 1048576 = 268435456) and
// half a CPU (0.5 × 1000000000 = 500000000).
const std::string kDefaultBody =
    "{\n"
    "                    \"Image\": \"ubuntu:24.04\",\n"
    "                    \"Cmd\": [\"/bin/bash\"],\n"
    "                    \"Tty\": true,\n"
    "                    \"OpenStdin\": true,\n"
    "                    \"StdinOnce\": false,\n"
    "                    \"AttachStdin\": true,\n"
    "                    \"AttachStdout\": true,\n"
    "                    \"AttachStderr\": true,\n"
    "                    \"Env\": [\"TERM=xterm-256color\", \"COLORTERM=truecolor\"],\n"
    "                    \"HostConfig\": {\n"
    "                        \"Memory\": 268435456,\n"
    "                        \"NanoCpus\": 500000000,\n"
    "                        \"NetworkMode\": \"none\"\n"
    "                    }\n"
    "                }";

// No body length is given: after the blank line the connection stops being HTTP and carries the
// raw terminal stream.
const std::string kUpgraded =
    "HTTP/1.1 101 UPGRADED\r\nContent-Type: application/vnd.docker.raw-stream\r\n"
    "Connection: Upgrade\r\nUpgrade: tcp\r\n\r\n";

// A POST without a body still states a length of zero. The DELETE request carries no such header,
// so the test writes that one out by hand.
std::string empty_post(std::string_view path) {
  return "POST " + std::string(path) + " HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\n\r\n";
}

// The size does not appear in the create body. It reaches the engine with the first resize, as
// h=24&w=80.
BackendConfig config_80x24() {
  BackendConfig config;
  config.cols = 80;
  config.rows = 24;
  return config;
}

// Create, attach, start, first resize.
std::vector<Reply> good_script(std::string id = "c0ffee") {
  // Tests index and cut this script by position: 0 is create, 1 attach, 2 start and 3 resize. The
  // attach reply keeps its connection open while the later requests are served.
  return {json(201, "{\"Id\":\"" + id + "\",\"Warnings\":[]}"), {kUpgraded, Reply::Then::keep}, no_content(),
          answer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")};
}

TEST(CreateBody, DefaultsAre614BytesExactly) {
  // The length is checked apart from the text because the same number is sent as Content-Length.
  const std::string body = create_body(config_80x24());
  EXPECT_EQ(body.size(), 614u);
  EXPECT_EQ(escaped(body), escaped(kDefaultBody));
}

TEST(CreateBody, SettingsReachTheirMembers) {
  struct Row {
    const char* name;
    BackendConfig config;
    std::vector<std::string> lines;
  };
  // The default body already says "none", so the `true` row shows that the setting is read, and
  // the `false` row that an explicit no gives the same result as leaving it alone.
  BackendConfig bridge;
  bridge.network = true;
  BackendConfig no_network;
  no_network.network = false;
  BackendConfig custom;
  // "1g" counts in powers of 1024, giving 1073741824, and 2.0 CPUs become 2 × 1000000000 =
  // 2000000000.
  custom.image = "debian:12";
  custom.memory = "1g";
  custom.cpus = 2.0;
  const Row rows[] = {
      {.name = "network true", .config = bridge, .lines = {"\"NetworkMode\": \"bridge\"\n"}},
      {.name = "network false", .config = no_network, .lines = {"\"NetworkMode\": \"none\"\n"}},
      {.name = "image, memory, cpus",
       .config = custom,
       .lines = {"\"Image\": \"debian:12\",\n", "\"Memory\": 1073741824,\n", "\"NanoCpus\": 2000000000,\n"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string body = create_body(row.config);
    // The searched lines include the comma or line break after the value, so a longer number that
    // merely starts with the right digits does not match.
    for (const auto& line : row.lines) EXPECT_NE(body.find(line), std::string::npos) << escaped(body);
  }
}

TEST(DockerCreate, SendsEachRequestByteForByte) {
  FakeEngine engine(good_script());
  {
    // The inner block destroys the backend before the requests are read. Its destructor sends the
    // kill, wait and DELETE that end the expected list, beyond the four scripted replies.
    DockerBackendFactory factory(engine.socket_path());
    auto backend = factory.create(config_80x24());
    ASSERT_TRUE(backend) << backend.error();
    EXPECT_TRUE((*backend)->is_alive());
    // A cast to a reference throws if the factory returned another type, and GoogleTest reports
    // that as a failure.
    EXPECT_EQ(dynamic_cast<DockerBackend&>(**backend).container_id(), "c0ffee");
  }
  const std::vector<std::string> expected = {
      "POST /containers/create HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
      "Content-Length: 614\r\n\r\n" + kDefaultBody,
      "POST /containers/c0ffee/attach?stream=1&stdin=1&stdout=1&stderr=1 HTTP/1.1\r\nHost: localhost\r\n"
      "Connection: Upgrade\r\nUpgrade: tcp\r\n\r\n",
      empty_post("/containers/c0ffee/start"),
      empty_post("/containers/c0ffee/resize?h=24&w=80"),
      empty_post("/containers/c0ffee/kill"),
      empty_post("/containers/c0ffee/wait?condition=not-running"),
      "DELETE /containers/c0ffee?force=true HTTP/1.1\r\nHost: localhost\r\n\r\n",
  };
  const auto requests = engine.requests();
  // The loop indexes both lists by the expected count, so a shorter list has to stop the test
  // here.
  ASSERT_EQ(requests.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(escaped(requests[i]), escaped(expected[i]));
  }
}

// An Id member with an empty value counts as found, unlike a missing one, which fails the create.
// The id goes into the path as it is, which leaves two slashes in a row.
TEST(DockerCreate, EmptyIdIsUsedUnchanged) {
  FakeEngine engine(good_script(""));
  {
    auto backend = DockerBackendFactory(engine.socket_path()).create(config_80x24());
    ASSERT_TRUE(backend) << backend.error();
  }
  const auto lines = engine.request_lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2], "POST /containers//start HTTP/1.1");
}

TEST(DockerCreate, AttachStatusLinesThatAreAccepted) {
  // What these lines share is 101 or 200 somewhere in the text. "x4101y" contains 101, and the
  // last line passes through its trailing 200 although its status is 201. The 404 line in the
  // failure table has neither and is refused.
  const char* accepted[] = {
      "HTTP/1.1 101 UPGRADED\r\n\r\n",
      "HTTP/1.0 200 OK\r\nContent-Type: application/vnd.docker.raw-stream\r\n\r\n",
      "x4101y\r\n\r\n",  // a substring test on the line as read
      "HTTP/1.1 201 Created 200\r\n\r\n",
  };
  for (const char* status : accepted) {
    SCOPED_TRACE(escaped(status));
    auto script = good_script();
    // Just the bytes are replaced. The reply still keeps its connection open afterwards, as a real
    // attach would.
    script[1].bytes = status;
    FakeEngine engine(script);
    auto backend = DockerBackendFactory(engine.socket_path()).create(config_80x24());
    EXPECT_TRUE(backend) << backend.error();
  }
}

struct FailureRow {
  const char* name;
  std::vector<Reply> script;
  std::string error;
  // Request lines the engine saw, the clean-up included.
  std::vector<std::string> lines;
};

// These lines assume the id of good_script() and the size of config_80x24(); a change to either
// has to be repeated here.
const std::string kCreateLine = "POST /containers/create HTTP/1.1";
const std::string kStartLine = "POST /containers/c0ffee/start HTTP/1.1";
const std::string kResizeLine = "POST /containers/c0ffee/resize?h=24&w=80 HTTP/1.1";
const std::string kAttachLine = "POST /containers/c0ffee/attach?stream=1&stdin=1&stdout=1&stderr=1 HTTP/1.1";
const std::string kKillLine = "POST /containers/c0ffee/kill HTTP/1.1";
const std::string kRemoveLine = "DELETE /containers/c0ffee?force=true HTTP/1.1";

// Keeps the first `step` good replies and puts the failing one in their place after them: step 2
// leaves create and attach intact and fails the start. A step above 4 would pad the script with
// default replies.
std::vector<Reply> failing_at(std::size_t step, Reply reply) {
  auto script = good_script();
  script.resize(step);
  script.push_back(std::move(reply));
  return script;
}

TEST(DockerCreate, FailuresGiveTheirTextAndRemoveWhatExists) {
  // Until an id is known there is nothing to remove, so rows that fail in the create response list
  // one request. Later failures add a kill and a removal, without the wait the destructor sends.
  // The cut response promises 40 bytes and delivers 9. The row with a blank after the colon shows
  // that the id is found by exact text and not by parsing JSON.
  const FailureRow rows[] = {
      {.name = "create request answered 500",
       .script = {json(500, "{\"message\":\"no such image\"}")},
       .error = "Docker API error 500: {\"message\":\"no such image\"}",
       .lines = {kCreateLine}},
      {.name = "create response cut inside its body",
       .script = {answer("HTTP/1.1 201 Created\r\nContent-Length: 40\r\n\r\n{\"Id\":\"c0")},
       .error = "Failed to read body: failed to fill whole buffer",
       .lines = {kCreateLine}},
      {.name = "no Id member",
       .script = {json(201, "{\"Warnings\":[]}")},
       .error = "No container Id in response: {\"Warnings\":[]}",
       .lines = {kCreateLine}},
      {.name = "a blank after the colon",
       .script = {json(201, "{\"Id\": \"c0ffee\"}")},
       .error = "No container Id in response: {\"Id\": \"c0ffee\"}",
       .lines = {kCreateLine}},
      {.name = "no closing quote",
       .script = {json(201, "{\"Id\":\"c0ffee")},
       .error = "No container Id in response: {\"Id\":\"c0ffee",
       .lines = {kCreateLine}},
      {.name = "start answered 404",
       .script = failing_at(2, json(404, "{\"message\":\"gone\"}")),
       .error = "Docker API error 404: {\"message\":\"gone\"}",
       .lines = {kCreateLine, kAttachLine, kStartLine, kKillLine, kRemoveLine}},
      {.name = "first resize answered 500",
       .script = failing_at(3, json(500, "{\"message\":\"cannot resize\"}")),
       .error = "Docker API error 500: {\"message\":\"cannot resize\"}",
       .lines = {kCreateLine, kAttachLine, kStartLine, kResizeLine, kKillLine, kRemoveLine}},
      {.name = "attach answered 404",
       .script = failing_at(1, answer("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")),
       .error = "Attach failed: HTTP/1.1 404 Not Found",
       .lines = {kCreateLine, kAttachLine, kKillLine, kRemoveLine}},
      {.name = "attach connection closed without a byte",
       .script = failing_at(1, answer("")),
       .error = "Attach failed: ",
       .lines = {kCreateLine, kAttachLine, kKillLine, kRemoveLine}},
      {.name = "attach status line not UTF-8",
       .script = failing_at(1, answer("HTTP/1.1 101 \xff\r\n\r\n")),
       .error = "Failed to read attach response: stream did not contain valid UTF-8",
       .lines = {kCreateLine, kAttachLine, kKillLine, kRemoveLine}},
      {.name = "attach header line not UTF-8",
       .script = failing_at(1, answer("HTTP/1.1 101 UPGRADED\r\nUpgrade: \xfe\r\n\r\n")),
       .error = "Failed to read header: stream did not contain valid UTF-8",
       .lines = {kCreateLine, kAttachLine, kKillLine, kRemoveLine}},
  };
  for (const FailureRow& row : rows) {
    SCOPED_TRACE(row.name);
    FakeEngine engine(row.script);
    auto backend = DockerBackendFactory(engine.socket_path()).create(config_80x24());
    ASSERT_FALSE(backend);
    EXPECT_EQ(escaped(backend.error()), escaped(row.error));
    // The lists are compared in order, so this also proves that no step after the failing one was
    // sent and that the kill comes before the removal.
    EXPECT_EQ(engine.request_lines(), row.lines);
  }
}

TEST(DockerCreate, NoEngineMeansNoConnection) {
  auto backend = DockerBackendFactory("/nonexistent/velmo/engine.sock").create(config_80x24());
  ASSERT_FALSE(backend);
  // Error 2 is ENOENT: the socket path does not exist, so the connect fails at once and no
  // deadline is spent.
  EXPECT_EQ(backend.error(), "Failed to connect to Docker socket: No such file or directory (os error 2)");
}

// The engine goes away after the create: the attach connect fails, and the
// clean-up cannot reach it either.
TEST(DockerCreate, AttachConnectFailure) {
  auto script = good_script();
  script.resize(1);
  // The script is cut to the create reply, after which the engine disappears, so the next connect
  // finds no socket file.
  script[0].then_vanish = true;
  FakeEngine engine(script);
  auto backend = DockerBackendFactory(engine.socket_path()).create(config_80x24());
  ASSERT_FALSE(backend);
  EXPECT_EQ(backend.error(), "Failed to connect to Docker socket: No such file or directory (os error 2)");
  // The clean-up's requests never arrive, and its own failure does not replace the attach error
  // that the caller gets.
  EXPECT_EQ(engine.request_lines(), (std::vector<std::string>{kCreateLine}));
}

// Reading the directory opens a descriptor that is counted too. That happens in both counts, so it
// cancels out when they are compared.
std::size_t open_descriptors() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                std::filesystem::directory_iterator()));
}

TEST(DockerCreate, LeavesNoDescriptorBehind) {
  const std::size_t before = open_descriptors();
  // Steps 0 to 3 fail the create at that request; step 4 leaves the script whole, so the success
  // path is checked for leaks as well.
  for (std::size_t failing_step = 0; failing_step <= 4; ++failing_step) {
    SCOPED_TRACE(failing_step);
    auto script = good_script();
    // The script has four entries, so index 4 must not be written. Unlike failing_at(), this keeps
    // the replies after the failing one, and the clean-up requests use those up first.
    if (failing_step < 4) script[failing_step] = json(500, "{}");
    // Declared inside the loop, so nothing is left open when the descriptors are counted. The
    // backend is destroyed before the engine, which lets its last requests still be answered.
    FakeEngine engine(script);
    auto backend = DockerBackendFactory(engine.socket_path()).create(config_80x24());
    EXPECT_EQ(backend.has_value(), failing_step == 4);
  }
  EXPECT_EQ(open_descriptors(), before);
}

// The engine accepts the create request and never answers: create gives up
// when its 20 s are spent instead of holding the thread forever.
TEST(DockerCreate, SilentEngineTimesOut) {
  FakeEngine engine({{"", Reply::Then::hold}});
  const auto start = std::chrono::steady_clock::now();
  auto backend = DockerBackendFactory(engine.socket_path()).create(config_80x24());
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(backend);
  EXPECT_EQ(backend.error(), "Failed to read response: timed out");
  // The id never arrived, so no clean-up adds its own time and the create deadline is all that is
  // measured. The lower check allows 100 ms for an early wake-up.
  EXPECT_GE(elapsed, std::chrono::milliseconds(19900));
  EXPECT_LT(elapsed, std::chrono::seconds(22));
}

}  // namespace
}  // namespace velmo::backend::docker
