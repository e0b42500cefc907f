/*
 * Follows the process-wide logger slot through its life: empty, still empty after a failed init,
 * filled by one of several racing inits, and unchanged by a later one. The order of the steps
 * matters, because a filled slot stays filled for the rest of the process.
 */
#include "audit/audit_slot.hpp"

#include "log/capture_sink.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace velmo::audit {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The slot is process-wide and set once, so its whole life is one test
// (CTest runs every test in a process of its own).
TEST(AuditSlot, FilledOnceByTheFirstSuccessfulInit) {
  std::string pattern = (fs::temp_directory_path() / "velmo-slot-XXXXXX").string();
  const fs::path dir = ::mkdtemp(pattern.data());
  std::ofstream(dir / "plain-file") << "x";
  log::CaptureSink sink;

  EXPECT_EQ(audit_logger(), nullptr);
  const fs::path bad = dir / "plain-file" / "audit.log";
  // A regular file stands where a directory is needed, so the open fails. The slot must stay empty
  // for the inits that follow.
  init_audit(bad.string());
  EXPECT_EQ(audit_logger(), nullptr);
  EXPECT_TRUE(sink.contains(log::Level::error,
                            "[Velmo] Failed to init audit log: Failed to open audit log: Not a directory (os error 20)"));

  // Racing inits: each opens its own file, exactly one logger stays.
  std::vector<std::thread> threads;
  // The thread number is captured by value, since the loop changes it while the threads run.
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] { init_audit((dir / ("racer" + std::to_string(t)) / "audit.log").string()); });
  for (auto& thread : threads) thread.join();
  AuditLogger* const kept = audit_logger();
  ASSERT_NE(kept, nullptr);
  for (int t = 0; t < 6; ++t) {
    // Losing the race does not undo the open: each racer's file exists and each init reports
    // success.
    const fs::path path = dir / ("racer" + std::to_string(t)) / "audit.log";
    EXPECT_TRUE(fs::exists(path));
    EXPECT_TRUE(sink.contains(log::Level::info, "[Velmo] Audit logging initialized: " + path.string()));
  }

  kept->log_event("after race", "");
  init_audit((dir / "later.log").string());
  EXPECT_EQ(audit_logger(), kept);
  EXPECT_TRUE(fs::exists(dir / "later.log"));
  audit_logger()->log_event("still first", "");
  int files_with_lines = 0;
  for (int t = 0; t < 6; ++t) {
    const std::string text = read_file(dir / ("racer" + std::to_string(t)) / "audit.log");
    // Losers' files stay empty, because nothing is logged through them.
    if (text.empty()) continue;
    ++files_with_lines;
    EXPECT_NE(text.find("\"event\":\"after race\"}\n"), std::string::npos);
    EXPECT_NE(text.find("\"event\":\"still first\"}\n"), std::string::npos);
  }
  // Both events must be in the same single file, whichever racer won.
  EXPECT_EQ(files_with_lines, 1);
  // The late init created its file, but "still first" went to the logger that was kept.
  EXPECT_EQ(read_file(dir / "later.log"), "");
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

}  // namespace
}  // namespace velmo::audit
