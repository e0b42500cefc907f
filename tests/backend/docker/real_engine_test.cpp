// A "docker" backend on the real engine: create, terminal size, echo,
// resize, limits, exit and removal. Skipped when no engine answers unless
// VELMO_REQUIRE_DOCKER=1 makes that a failure.

#include "backend/docker/docker_backend.hpp"
#include "backend/registry.hpp"
#include "backend/docker/engine_cli.hpp"
#include "support/escaped.hpp"
#include "backend/docker/fake_engine.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace velmo::backend::docker {
namespace {

using namespace std::chrono_literals;

using test::command_output;
using test::docker_required;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class RealEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    auto available = factory_.is_available();
    if (!available || !*available) {
      if (docker_required()) FAIL() << "VELMO_REQUIRE_DOCKER=1 but no engine answers on /var/run/docker.sock";
      GTEST_SKIP() << "no Docker engine answers on /var/run/docker.sock";
    }
    ensure_test_image();
  }

  // Imports the minimal test image when the engine lacks "ubuntu:24.04";
  // never replaces an existing one.
  static void ensure_test_image() {
    static const int status = std::system(
        "bash -c 'source \"" VELMO_SOURCE_DIR "/scripts/docker-engine\" && "
        "docker_test_image_ensure \"" VELMO_BINARY_DIR "\"'");
    ASSERT_EQ(status, 0) << "could not import the test image";
  }

  BackendConfig config(std::uint16_t cols, std::uint16_t rows) {
    BackendConfig c;
    c.cols = cols;
    c.rows = rows;
    return c;
  }

  // Reads until `marker` shows up in the output (or the stream ends, or
  // 30 s pass); returns everything read.
  static std::string read_until(DockerBackend& backend, std::string_view marker, std::string* all = nullptr) {
    std::string got;
    std::uint8_t buffer[8192];
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (got.find(marker) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      test::wait_readable(backend.stream_fd(), 200);
      auto n = backend.read(buffer);
      if (n && *n == 0) break;
      if (n) got.append(reinterpret_cast<char*>(buffer), *n);
    }
    if (all) *all += got;
    return got;
  }

  DockerBackendFactory factory_;
};

TEST_F(RealEngine, SessionFromCreateToRemoval) {
  auto registry = build_backend_registry();
  const BackendFactory* kind = registry.lookup("docker");
  ASSERT_NE(kind, nullptr);
  auto created = kind->create(config(80, 24));
  ASSERT_TRUE(created) << created.error();
  std::unique_ptr<Backend> owner = std::move(*created);
  auto& backend = dynamic_cast<DockerBackend&>(*owner);
  const std::string id = backend.container_id();
  ASSERT_FALSE(id.empty());

  // The shell sees the first resize. Markers are computed by the shell so
  // that the echoed command line never matches them.
  ASSERT_TRUE(backend.write(bytes_of("stty size; echo size-$((40+2))\r")));
  std::string size_output = read_until(backend, "size-42");
  EXPECT_NE(size_output.find("24 80"), std::string::npos) << test::escaped(size_output);

  ASSERT_TRUE(backend.write(bytes_of("echo round-$((3*7))-trip\r")));
  std::string echo_output = read_until(backend, "round-21-trip");
  EXPECT_NE(echo_output.find("round-21-trip"), std::string::npos) << test::escaped(echo_output);

  ASSERT_TRUE(backend.resize(100, 30));
  ASSERT_TRUE(backend.write(bytes_of("stty size; echo resized-$((5+5))\r")));
  std::string resized = read_until(backend, "resized-10");
  EXPECT_NE(resized.find("30 100"), std::string::npos) << test::escaped(resized);

  const std::string limits = command_output(
      "docker inspect --format '{{.HostConfig.Memory}} {{.HostConfig.NanoCpus}} {{.HostConfig.NetworkMode}}' " + id);
  EXPECT_EQ(limits, "268435456 500000000 none\n");

  ASSERT_TRUE(backend.write(bytes_of("exit\r")));
  read_until(backend, "\x01never\x01");  // drain until the stream ends
  EXPECT_FALSE(backend.is_alive());
  std::uint8_t buffer[16];
  auto end = backend.read(buffer);
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, 0u);

  owner.reset();  // kill, wait, remove
  EXPECT_EQ(command_output("docker ps -a -q --no-trunc --filter id=" + id), "");
}

// bash prints its prompt (root's, ending in "# ") as soon as it starts: it
// must show before anything is typed.
TEST_F(RealEngine, FirstPromptShowsBeforeAnythingIsTyped) {
  auto created = factory_.create(config(80, 24));
  ASSERT_TRUE(created) << created.error();
  auto& backend = dynamic_cast<DockerBackend&>(**created);
  const std::string output = read_until(backend, "# ");
  EXPECT_NE(output.find("# "), std::string::npos) << test::escaped(output);
}

TEST_F(RealEngine, DestroyRemovesARunningContainer) {
  auto created = factory_.create(config(80, 24));
  ASSERT_TRUE(created) << created.error();
  const std::string id = dynamic_cast<DockerBackend&>(**created).container_id();
  EXPECT_EQ(command_output("docker inspect --format '{{.State.Running}}' " + id), "true\n");
  created->reset();
  EXPECT_EQ(command_output("docker ps -a -q --no-trunc --filter id=" + id), "");
}

TEST_F(RealEngine, ProbeAnswersTrue) {
  auto available = factory_.is_available();
  ASSERT_TRUE(available);
  EXPECT_TRUE(*available);
}

TEST_F(RealEngine, MissingImageFailsWithTheEngineText) {
  BackendConfig c = config(80, 24);
  c.image = "velmo-no-such-image:never";
  auto created = factory_.create(c);
  ASSERT_FALSE(created);
  EXPECT_TRUE(created.error().starts_with("Docker API error 404: ")) << created.error();
}

// With nothing listening where the engine should be: a path without a
// socket, one on which nothing accepts, and the built-in path whenever the
// engine there is stopped.
TEST(NoEngine, ProbeFalseAndCreateCannotConnect) {
  char directory[] = "/tmp/velmo-no-engine-XXXXXX";
  ASSERT_NE(::mkdtemp(directory), nullptr);
  const std::string refusing = std::string(directory) + "/docker.sock";
  {
    base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, refusing.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  struct Row {
    std::string path;
    std::string cause;
  };
  std::vector<Row> rows = {
      {.path = "/nonexistent/velmo/docker.sock", .cause = "No such file or directory (os error 2)"},
      {.path = refusing, .cause = "Connection refused (os error 111)"},
  };
  DockerBackendFactory built_in;
  const auto running = built_in.is_available();
  ASSERT_TRUE(running);
  if (!*running) rows.push_back({.path = "/var/run/docker.sock", .cause = ""});

  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    DockerBackendFactory factory(row.path);
    auto available = factory.is_available();
    ASSERT_TRUE(available);
    EXPECT_FALSE(*available);
    BackendConfig config;
    config.cols = 80;
    config.rows = 24;
    auto created = factory.create(config);
    ASSERT_FALSE(created);
    EXPECT_TRUE(created.error().starts_with("Failed to connect to Docker socket: " + row.cause)) << created.error();
  }
  std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace velmo::backend::docker
