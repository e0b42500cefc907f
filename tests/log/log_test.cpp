/*
 * Checks that log calls go nowhere until a CaptureSink exists, that the sink then records level,
 * target and formatted text in order, and that logging is off again once it is destroyed.
 */
#include "log/capture_sink.hpp"
#include "log/log.hpp"

#include <gtest/gtest.h>

namespace velmo::log {
namespace {

TEST(Log, NothingIsRecordedWithoutASink) {
  EXPECT_FALSE(enabled());
  error(kTarget, "dropped {}", 1);  // must not crash or emit
}

TEST(Log, CaptureSinkRecordsTargetLevelAndFormattedText) {
  CaptureSink sink;
  info(kTarget, "hello {}", "world");
  error(kTerminalTarget, "Session read error: {}", "boom");
  const auto records = sink.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].level, Level::info);
  EXPECT_EQ(records[0].target, "velmo_minecraft");
  EXPECT_EQ(records[0].message, "hello world");
  EXPECT_EQ(records[1].level, Level::error);
  EXPECT_EQ(records[1].target, "velmo_minecraft::terminal");
  EXPECT_TRUE(sink.contains(Level::error, "Session read error: boom"));
}

// The inner scope ends the sink's life before the check, so its destructor has to do the removal.
TEST(Log, SinkIsRemovedWhenTheCaptureEnds) {
  { CaptureSink sink; }
  EXPECT_FALSE(enabled());
}

}  // namespace
}  // namespace velmo::log
