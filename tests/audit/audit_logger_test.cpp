/*
 * Runs AuditLogger against real files, directories, a FIFO and a full file system, and judges it
 * by what ends up there. A test opens a logger on a path in a temporary directory, sends events
 * through log_event and reads the file back as lines, or reads the logger's open flags from /proc.
 * The directory is declared before the logger, so the logger is destroyed and its descriptor
 * closed before the directory goes. The full-disk test mounts a small tmpfs and is skipped where
 * that is not possible.
 */
#include "audit/audit.hpp"

#include "log/capture_sink.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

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

// Owns one fresh directory and deletes it with its contents at the end of the scope. A copy would
// delete the same directory a second time, so pass it by reference.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X's in place, which is why it gets a writable string and not a
    // literal.
    std::string pattern = (fs::temp_directory_path() / "velmo-audit-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    // The overload with an error code reports failure without throwing; an exception leaving a
    // destructor would end the test program.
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

// getline drops the line break and also returns a last piece that has none: "a\n" and "a" both
// give one line. A missing final line break therefore does not show in the result.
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
    // The link text is compared as it stands, so path must be absolute and free of symbolic links,
    // as the kernel reports it. A descriptor that has gone meanwhile yields an empty path and is
    // passed over.
    if (fs::read_symlink(entry.path(), error) != path) continue;
    std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
    for (std::string key; info >> key;) {
      if (key == "flags:") {
        std::string octal;
        info >> octal;
        // The kernel writes the flags in octal. On x86-64, 02002001 would be O_WRONLY, O_APPEND
        // and O_CLOEXEC together. The close-on-exec bit is included here, while fcntl with F_GETFL
        // leaves it out.
        flags.push_back(std::stoi(octal, nullptr, 8));
      }
    }
  }
  return flags;
}

TEST(AuditLogger, CreatesDirectoriesAndTheFileWithMode0666CloseOnExec) {
  TempDir dir;
  const fs::path path = dir.path() / "a" / "b" / "audit.log";
  // With a common mask of 022 the file would come out as 0644 and hide the mode that was asked
  // for. The mask belongs to the whole process, so it is put back before an assertion can leave
  // the test.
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
  ASSERT_EQ(flags.size(), 1u);
  EXPECT_EQ(flags[0] & O_ACCMODE, O_WRONLY);
  EXPECT_NE(flags[0] & O_APPEND, 0);
  EXPECT_NE(flags[0] & O_CLOEXEC, 0);
  // Destroys the logger inside the result, which must close the descriptor.
  logger->reset();
  EXPECT_TRUE(open_flags_of(path).empty());
}

TEST(AuditLogger, AppendsAfterExistingContent) {
  TempDir dir;
  const fs::path path = dir.path() / "audit.log";
  // The unnamed stream is closed at the end of this statement, so its line is in the file before
  // the logger opens it.
  std::ofstream(path) << "old line\n";
  auto logger = AuditLogger::open(path.string());
  ASSERT_TRUE(logger) << logger.error();
  (*logger)->log_event("first", R"({"n":1})");
  (*logger)->log_event("second", "");
  const auto lines = lines_of(read_file(path));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "old line");
  // The time is that of the real clock, so only its shape can be checked.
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

TEST(AuditLogger, APathHoldingANulIsRefusedAndNothingIsCreated) {
  TempDir dir;
  // The length 6 counts the NUL and the five characters after it; without it the string would end
  // before the NUL. A C call given this path would see only the part up to audit.log.
  const std::string path = (dir.path() / "sub" / "audit.log").string() + std::string("\0.evil", 6);
  auto logger = AuditLogger::open(path);
  ASSERT_FALSE(logger);
  EXPECT_EQ(logger.error(), "Failed to open audit log: path contains a NUL character");
  // The refusal has to come before any parent directory is made.
  EXPECT_FALSE(fs::exists(dir.path() / "sub"));
}

TEST(AuditLogger, AFifoWithoutAReaderFailsAtOnce) {
  TempDir dir;
  const fs::path fifo = dir.path() / "audit.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> done{false};
  // Stays "opened" if the open succeeds, which then fails the comparison below. It is a plain
  // string, so it is read only after join.
  std::string error = "opened";
  std::thread opener([&] {
    if (auto logger = AuditLogger::open(fifo.string()); !logger) error = logger.error();
    done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!done) {
    // Let the stuck open go before failing.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    // Must come before FAIL returns, since destroying a thread that has not been joined ends the
    // process.
    opener.join();
    ::close(reader);
    FAIL() << "the open waited for a reader";
  }
  opener.join();
  // ENXIO is what a non-blocking open for writing gives on a FIFO that nobody reads.
  EXPECT_EQ(error, "Failed to open audit log: No such device or address (os error 6)");

  // With a reader it opens, and its writes wait for room as a file's do.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  auto with_reader = AuditLogger::open(fifo.string());
  ASSERT_TRUE(with_reader) << with_reader.error();
  const auto flags = open_flags_of(fifo);
  // One is the test's own reading end, the other the logger's. The reader was opened with
  // O_NONBLOCK itself, so only the writing end is checked.
  ASSERT_EQ(flags.size(), 2u);
  for (const int f : flags) {
    if ((f & O_ACCMODE) == O_WRONLY) {
      EXPECT_EQ(f & O_NONBLOCK, 0);
    }
  }
  (*with_reader)->log_event("through a pipe", "");
  char buffer[256] = {};
  // The reader does not wait, so the line must already be in the pipe when log_event returns;
  // otherwise read gives -1.
  const ssize_t n = ::read(reader, buffer, sizeof buffer);
  ASSERT_GT(n, 0);
  EXPECT_TRUE(std::string(buffer, static_cast<std::size_t>(n)).ends_with(R"("event":"through a pipe"})" "\n"));
  ::close(reader);
}

TEST(AuditLogger, RelativePathsCountFromTheCurrentDirectory) {
  TempDir dir;
  const fs::path old = fs::current_path();
  // The current directory is shared by the whole process. It is restored before the first
  // assertion, which could otherwise leave later tests in a deleted directory.
  fs::current_path(dir.path());
  auto logger = AuditLogger::open("logs/audit.log");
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
  constexpr int kEvents = 400;
  // Long details so that a line is far from atomic by accident.
  const std::string padding(3000, 'p');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop goes on changing it; the rest is used by reference and outlives
    // the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEvents; ++i)
        (*logger)->log_event("thread " + std::to_string(t),
                             R"({"i":)" + std::to_string(i) + R"(,"pad":")" + padding + R"("})");
    });
  }
  for (auto& thread : threads) thread.join();
  std::map<std::string, std::set<int>> seen;
  const auto lines = lines_of(read_file(path));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEvents));
  for (const auto& line : lines) {
    const auto parsed = nlohmann::json::parse(line, nullptr, false);
    ASSERT_TRUE(parsed.is_object()) << line.substr(0, 200);
    // A set swallows repeats. With 3200 lines in all and 400 different numbers for each of the 8
    // threads, every event must be there exactly once.
    seen[parsed["event"].get<std::string>()].insert(parsed["i"].get<int>());
    EXPECT_EQ(parsed["pad"], padding);
  }
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads));
  for (const auto& [event, numbers] : seen) EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kEvents)) << event;
}

// A tmpfs of its own, mounted in a mount namespace of this test process, so
// that nothing stays mounted whatever happens to the test.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(const char* size) {
    if (::geteuid() != 0) {
      why_not_ = "mounting a tmpfs needs root";
      return;
    }
    // The new namespace alone is not enough: where "/" is shared, mounts made in it would still
    // spread to the original one. Making the whole tree private stops that. The calling thread
    // stays in the new namespace afterwards.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      why_not_ = std::string("no mount namespace: ") + std::strerror(errno);
      return;
    }
    const std::string options = std::string("size=") + size;
    if (::mount("velmo-test", dir_.path().c_str(), "tmpfs", 0, options.c_str()) != 0) {
      why_not_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~SmallTmpfs() {
    // MNT_DETACH takes the mount out of the tree even while something in it is still open. dir_ is
    // destroyed after this body has run, so it then removes an ordinary empty directory.
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  const fs::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  bool mounted_ = false;
  std::string why_not_;
};

// Fills the file system with one file, then frees `free_bytes` of it again.
void fill_leaving(const fs::path& filler, std::size_t free_bytes) {
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'f');
  off_t size = 0;
  // Stops at the first write that takes nothing, and size counts partial writes too. errno must be
  // checked directly afterwards, before another call changes it.
  for (ssize_t n; (n = ::write(fd, block.data(), block.size())) > 0;) size += n;
  ASSERT_EQ(errno, ENOSPC);
  // The ASSERT macros return only from this function, so after a failure here the calling test
  // carries on.
  ASSERT_EQ(::ftruncate(fd, size - static_cast<off_t>(free_bytes)), 0);
  ::close(fd);
}

// A line cut short by a full disk never has a later line glued onto it.
TEST(AuditLogger, ALineCutShortByAFullDiskIsTakenBackOrEndedFirst) {
  struct Row {
    const char* name;
    bool append_only;  // the file refuses to be cut back: the next line starts fresh
  };
  const Row rows[] = {{.name = "regular file", .append_only = false}, {.name = "append-only file", .append_only = true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SmallTmpfs tmpfs("256k");
    if (!tmpfs.mounted()) GTEST_SKIP() << "skipped: " << tmpfs.why_not();
    const fs::path path = tmpfs.path() / "audit.log";
    auto logger = AuditLogger::open(path.string());
    ASSERT_TRUE(logger) << logger.error();
    // Set only after the logger has opened the file. Appending still works on such a file, but
    // shortening it is refused, which forces the other way of recovering.
    if (row.append_only) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      int attributes = FS_APPEND_FL;
      const bool set = ::ioctl(fd, FS_IOC_SETFLAGS, &attributes) == 0;
      ::close(fd);
      // Leaves the whole test, not just this row; the regular file has been dealt with by then.
      if (!set) GTEST_SKIP() << "skipped: this tmpfs keeps no append-only attribute";
    }
    log::CaptureSink sink;
    (*logger)->log_event("before", R"({"n":1})");
    // The first event is written before this, while there is room. The next is over 20,000 bytes
    // long and finds 4096 freed bytes plus whatever is left of the log's own last page.
    fill_leaving(tmpfs.path() / "filler", 4096);
    // Longer than the room left: part of it goes out, then the disk is full.
    const std::string big = R"({"pad":")" + std::string(20'000, 'p') + R"("})";
    (*logger)->log_event("cut", big);
    EXPECT_TRUE(sink.contains(log::Level::error, "Failed to write audit log: No space left on device (os error 28)"));
    // Read before the next event, so that the regular file shows whether the cut bytes went at
    // once and not only when something was logged again.
    const std::string after_cut = read_file(path);
    fs::remove(tmpfs.path() / "filler");
    (*logger)->log_event("after", R"({"n":3})");

    const auto lines = lines_of(read_file(path));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(lines.front().ends_with(R"("event":"before","n":1})")) << lines.front();
    EXPECT_TRUE(lines.back().ends_with(R"("event":"after","n":3})")) << lines.back().substr(0, 200);
    EXPECT_TRUE(nlohmann::json::parse(lines.back(), nullptr, false).is_object());
    if (row.append_only) {
      // The cut bytes stay, on a line of their own.
      ASSERT_EQ(lines.size(), 3u);
      // Enough to show that a real piece of the long event was written before the disk was full.
      EXPECT_GT(lines[1].size(), 100u);
      EXPECT_TRUE(lines[1].find(R"("event":"cut","pad":"ppp)") != std::string::npos) << lines[1].substr(0, 200);
      int attributes = 0;
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      ::ioctl(fd, FS_IOC_SETFLAGS, &attributes);
      ::close(fd);
    } else {
      // The cut bytes were taken back: every line is whole JSON.
      EXPECT_EQ(after_cut, lines.front() + "\n");
      ASSERT_EQ(lines.size(), 2u);
      for (const auto& line : lines) EXPECT_TRUE(nlohmann::json::parse(line, nullptr, false).is_object());
    }
  }
}

}  // namespace
}  // namespace velmo::audit
