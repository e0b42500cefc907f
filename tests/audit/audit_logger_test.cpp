/*
 * Runs the audit logger against real files in temporary directories. The tests cover how the file
 * is created and opened, that old content survives, the text of open errors, relative paths, and
 * writing from several threads at once. Files are read back while the logger is still open, so a
 * line has to be in the file by the time log_event returns.
 */
#include "audit/audit.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace velmo::audit {
namespace {

namespace fs = std::filesystem;

// Owns a fresh directory for one test and removes it with its content at the end. Declared before
// the logger in each test, it is destroyed after it.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the XXXXXX in place, so it needs a writable string.
    std::string pattern = (fs::temp_directory_path() / "velmo-audit-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    // The overload with an error code does not throw, so a failed removal cannot end the test run
    // from a destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The descriptors of this process that are open on `path`, with their flags.
std::vector<int> open_flags_of(const fs::path& path) {
  std::vector<int> flags;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    // A descriptor can vanish while the directory is being listed, such as the one used for the
    // listing. The error code turns that into an empty path, which does not match.
    if (fs::read_symlink(entry.path(), error) != path) continue;
    std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
    for (std::string key; info >> key;) {
      if (key == "flags:") {
        std::string octal;
        info >> octal;
        // The kernel prints the flags in octal: 02002001 would be O_CLOEXEC, O_APPEND and O_WRONLY
        // together on common Linux platforms.
        flags.push_back(std::stoi(octal, nullptr, 8));
      }
    }
  }
  return flags;
}

TEST(AuditLogger, CreatesDirectoriesAndTheFileWithMode0666CloseOnExec) {
  TempDir dir;
  const fs::path path = dir.path() / "a" / "b" / "audit.log";
  // With an empty umask the modes on disk are exactly those the logger asked for. The mask belongs
  // to the whole process, so it is put back right after the open.
  const mode_t old_mask = ::umask(0);
  auto logger = AuditLogger::open(path.string());
  ::umask(old_mask);
  ASSERT_TRUE(logger) << logger.error();
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666u);
  ASSERT_EQ(::stat(path.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0777u);
  const auto flags = open_flags_of(path);
  // One descriptor, so the flags checked below are the logger's own and nothing else holds the
  // file open.
  ASSERT_EQ(flags.size(), 1u);
  EXPECT_EQ(flags[0] & O_ACCMODE, O_WRONLY);
  EXPECT_NE(flags[0] & O_APPEND, 0);
  EXPECT_NE(flags[0] & O_CLOEXEC, 0);
  // Destroying the logger must close its descriptor.
  logger->reset();
  EXPECT_TRUE(open_flags_of(path).empty());
}

TEST(AuditLogger, AppendsAfterExistingContent) {
  TempDir dir;
  const fs::path path = dir.path() / "audit.log";
  // The temporary stream is closed at the end of this statement, so the old line is on disk before
  // the logger opens the file.
  std::ofstream(path) << "old line\n";
  auto logger = AuditLogger::open(path.string());
  ASSERT_TRUE(logger) << logger.error();
  (*logger)->log_event("first", R"({"n":1})");
  (*logger)->log_event("second", "");
  const auto lines = lines_of(read_file(path));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "old line");
  // The real clock supplies the time, so only its shape can be checked.
  const std::regex first(R"(\{"ts":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ","event":"first","n":1\})");
  EXPECT_TRUE(std::regex_match(lines[1], first)) << lines[1];
  EXPECT_TRUE(lines[2].ends_with(R"(,"event":"second"})")) << lines[2];
}

TEST(AuditLogger, OpenFailuresNameTheCause) {
  TempDir dir;
  std::ofstream(dir.path() / "plain-file") << "x";
  struct Row {
    const char* name;
    fs::path path;
    std::string expected;
  };
  // Both paths fail without depending on permissions, so the test gives the same result when run
  // as root.
  const Row rows[] = {
      {.name = "path is a directory", .path = dir.path(),
       .expected = "Failed to open audit log: Is a directory (os error 21)"},
      {.name = "parent is a file", .path = dir.path() / "plain-file" / "sub" / "audit.log",
       .expected = "Failed to open audit log: Not a directory (os error 20)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto logger = AuditLogger::open(row.path.string());
    ASSERT_FALSE(logger);
    EXPECT_EQ(logger.error(), row.expected);
  }
}

TEST(AuditLogger, RelativePathsCountFromTheCurrentDirectory) {
  TempDir dir;
  const fs::path old = fs::current_path();
  fs::current_path(dir.path());
  auto logger = AuditLogger::open("logs/audit.log");
  // The old directory comes back before the first assertion, which could leave the test early.
  fs::current_path(old);
  ASSERT_TRUE(logger) << logger.error();
  EXPECT_TRUE(fs::exists(dir.path() / "logs" / "audit.log"));
}

TEST(AuditLogger, LinesFromManyThreadsNeitherMixNorGetLost) {
  TempDir dir;
  const fs::path path = dir.path() / "audit.log";
  auto logger = AuditLogger::open(path.string());
  ASSERT_TRUE(logger) << logger.error();
  constexpr int kThreads = 8;
  // 8 threads with 400 events each must give 3200 lines.
  constexpr int kEvents = 400;
  // Long details so that a line is far from atomic by accident.
  const std::string padding(3000, 'p');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEvents; ++i)
        (*logger)->log_event("thread " + std::to_string(t),
                             R"({"i":)" + std::to_string(i) + R"(,"pad":")" + padding + R"("})");
    });
  }
  for (auto& thread : threads) thread.join();
  // Event numbers seen per thread name. A set ignores repeats, so a line written twice in place of
  // a lost one leaves fewer than 400 numbers even though the line total is right.
  std::map<std::string, std::set<int>> seen;
  const auto lines = lines_of(read_file(path));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEvents));
  for (const auto& line : lines) {
    const auto parsed = nlohmann::json::parse(line, nullptr, false);
    // Two lines mixed together would no longer parse as one object. Only the start is printed,
    // because a line is over 3000 characters long.
    ASSERT_TRUE(parsed.is_object()) << line.substr(0, 200);
    seen[parsed["event"].get<std::string>()].insert(parsed["i"].get<int>());
    EXPECT_EQ(parsed["pad"], padding);
  }
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads));
  for (const auto& [event, numbers] : seen) EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kEvents)) << event;
}

}  // namespace
}  // namespace velmo::audit
