// A whole terminal session on the "docker" backend: the first prompt and
// later output reach the screen, and the shell's exit ends the session.

#include "backend/docker/docker_backend.hpp"
#include "backend/docker/engine_cli.hpp"
#include "terminal/session.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace velmo::terminal {
namespace {

using namespace std::chrono_literals;


bool engine_answers() {
  const auto available = backend::docker::DockerBackendFactory().is_available();
  return available && *available;
}

std::string screen_text(const Session& session) {
  std::string text;
  session.visit_emulator([&](const emulator::Emulator& emulator) {
    for (int line = 0; line < emulator.screen_lines(); ++line) {
      for (const grid::Cell& cell : emulator.line(line))
        if (cell.ch() < 0x80) text.push_back(static_cast<char>(cell.ch()));
      text.push_back('\n');
    }
  });
  return text;
}

void send(Session& session, std::string_view text) {
  session.write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

TEST(DockerSession, PromptAndOutputReachTheScreenAndExitEndsTheSession) {
  if (!engine_answers()) {
    if (test::docker_required()) FAIL() << "VELMO_REQUIRE_DOCKER=1 but no engine answers";
    GTEST_SKIP() << "no Docker engine answers on /var/run/docker.sock";
  }
  ASSERT_EQ(std::system("bash -c 'source \"" VELMO_SOURCE_DIR "/scripts/docker-engine\" && "
                        "docker_test_image_ensure \"" VELMO_BINARY_DIR "\"'"),
            0);

  auto created = Session::create(80, 24, 16.0f, "", "", "docker");
  ASSERT_TRUE(created) << created.error();
  std::unique_ptr<Session> session = std::move(*created);

  // The shell's first prompt (root's, ending in "# ") shows before anything is typed.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (screen_text(*session).find("# ") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    ASSERT_TRUE(session->poll());
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_NE(screen_text(*session).find("# "), std::string::npos) << screen_text(*session);

  send(*session, "echo marker-$((20+22))\r");
  while (screen_text(*session).find("marker-42") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    ASSERT_TRUE(session->poll());
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_NE(screen_text(*session).find("marker-42"), std::string::npos) << screen_text(*session);

  send(*session, "exit\r");
  bool alive = true;
  while (alive && std::chrono::steady_clock::now() < deadline + 30s) {
    alive = session->poll();
    if (alive) std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(alive);
  EXPECT_FALSE(session->alive());
  EXPECT_FALSE(session->poll());  // ended for good
  EXPECT_TRUE(session->render());  // the last screen still draws

  // Removal by id is shown by the backend's own tests; other tests create
  // containers concurrently, so the engine's list is not compared here.
  Session::destroy(std::move(session));
}

}  // namespace
}  // namespace velmo::terminal
