// Sessions when memory runs out: a creation that cannot get its buffers
// fails with a clear text and leaves no shell behind; a resize that cannot
// get them changes nothing. This binary's operator new can be told to refuse
// large blocks; the address-space limit shows the check made before a resize.
#include "terminal/session.hpp"

#include "log/capture_sink.hpp"
#include "support/refusing_new.hpp"
#include "terminal/shell_session.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <expected>
#include <cerrno>
#include <fstream>
#include <vector>

namespace velmo::terminal {
namespace {

using namespace test_support;

struct Picture {
  std::uint32_t width, height;
  std::vector<std::uint8_t> pixels;
  int cols, rows;
};

Picture picture_of(const Session& session) {
  Picture p{session.renderer().pixel_width(), session.renderer().pixel_height(),
            {session.renderer().pixels().begin(), session.renderer().pixels().end()}, 0, 0};
  session.visit_emulator([&](const emulator::Emulator& e) {
    p.cols = e.columns();
    p.rows = e.screen_lines();
  });
  return p;
}

void expect_unchanged(const Picture& before, const Session& session) {
  const Picture now = picture_of(session);
  EXPECT_EQ(now.width, before.width);
  EXPECT_EQ(now.height, before.height);
  EXPECT_TRUE(now.pixels == before.pixels) << "the picture changed";
  EXPECT_EQ(now.cols, before.cols);
  EXPECT_EQ(now.rows, before.rows);
}

bool shell_sees_size(Session& session, int rows, int cols) {
  send(session, "printf 'SZ%s[%s]\\n' - \"$(stty size)\"\r");
  return poll_until(session, [&] { return screen_contains(session, "SZ-["); }) &&
         screen_contains(session, "SZ-[" + std::to_string(rows) + " " + std::to_string(cols) + "]");
}

TEST(SessionMemory, ACreationWithoutMemoryFailsAndLeavesNoShell) {
  prepare_shell_environment();
  const int descriptors = open_descriptor_count();
  {
    // Room for the shell and the small parts, none for a 200x60 picture.
    const test::RefuseLargeAllocations refuse(std::size_t{8} << 20);
    auto created = Session::create(200, 60, 16.0f, "/bin/sh", "/tmp", "plain");
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error(), "Failed to create session: out of memory");
  }
  EXPECT_FALSE(has_unreaped_child()) << "the shell was started and must be gone";
  EXPECT_EQ(open_descriptor_count(), descriptors);
  // With memory again, the same creation works.
  auto created = Session::create(200, 60, 16.0f, "/bin/sh", "/tmp", "plain");
  ASSERT_TRUE(created.has_value()) << created.error();
  Session::destroy(std::move(*created));
}

// A shell at 80x24 with its picture drawn; a refused resize must leave all
// of it as it was.
class SessionMemoryResize : public ::testing::Test {
 protected:
  void SetUp() override {
    s_ = start_shell("/bin/sh");
    ASSERT_TRUE(s_.session);
    ASSERT_TRUE(wait_ready(*s_.session)) << screen_dump(*s_.session);
    s_.session->render();
    before_ = picture_of(*s_.session);
  }

  void expect_refused_and_unchanged() {
    expect_unchanged(before_, *s_.session);
    EXPECT_TRUE(s_.spy->resizes.empty()) << "the shell's terminal keeps its size";
    EXPECT_TRUE(sink_.contains(log::Level::error, "Failed to resize session: out of memory"));
    EXPECT_TRUE(shell_sees_size(*s_.session, 24, 80)) << screen_dump(*s_.session);
  }

  ShellSession s_;
  Picture before_{};
  log::CaptureSink sink_;
};

TEST_F(SessionMemoryResize, AnAllocationThatFailsChangesNothingAndIsLogged) {
  {
    const test::RefuseLargeAllocations refuse(before_.pixels.size() + 1);
    s_.session->resize(200, 60);
  }
  expect_refused_and_unchanged();
  s_.session->render();
  s_.session->resize(100, 30);
  EXPECT_EQ(picture_of(*s_.session).cols, 100);
}

// Runs `body` with the address space limited to what is in use now and
// 256 MiB more.
template <typename Body>
void with_address_space_limit(Body&& body) {
  std::size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  ASSERT_GT(pages, 0u);
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &old_limit), 0);
  rlimit limit = old_limit;
  limit.rlim_cur = pages * 4096 + (std::size_t{256} << 20);
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &limit), 0);
  body();
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &old_limit), 0);
}

// Under a limit of the address space, the room for the new picture and
// screens is found missing before anything is allocated, for a resize and
// for a creation alike.
TEST_F(SessionMemoryResize, BeyondTheAddressSpaceLimitNothingChangesAndCreationFails) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's shadow memory needs an unlimited address space";
#else
  std::expected<std::unique_ptr<Session>, std::string> created;
  with_address_space_limit([&] {
    s_.session->resize(2000, 1000);  // about 1.8 GB of picture
    created = Session::create(2000, 1000, 16.0f, "/bin/sh", "/tmp", "plain");
  });
  expect_refused_and_unchanged();
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error(), "Failed to create session: out of memory");
  Session::destroy(std::move(s_.session));
  EXPECT_FALSE(has_unreaped_child());
#endif
}

}  // namespace
}  // namespace velmo::terminal
