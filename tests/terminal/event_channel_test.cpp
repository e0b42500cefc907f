/*
 * Checks the queue that carries emulator events to a polling consumer. Events enter through the
 * sender, directly or through an EventProxy that takes the sender over, and leave one at a time
 * through try_receive, which yields nothing once the queue is empty.
 */
#include "terminal/event_channel.hpp"

#include <gtest/gtest.h>

namespace velmo::terminal {
namespace {

using emulator::Event;
using emulator::EventKind;

TEST(EventChannel, EventsArriveInOrderAndTheChannelEmpties) {
  auto [sender, receiver] = make_event_channel();
  EventProxy proxy(std::move(sender));
  proxy.send_event({EventKind::title, "one"});
  proxy.send_event({EventKind::bell, ""});
  proxy.send_event({EventKind::pty_write, "\x1b[?6c"});
  auto first = receiver.try_receive();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind, EventKind::title);
  EXPECT_EQ(first->text, "one");
  // Sent while two events still wait, so it must come out behind them.
  proxy.send_event({EventKind::reset_title, ""});
  EXPECT_EQ(receiver.try_receive()->kind, EventKind::bell);
  EXPECT_EQ(receiver.try_receive()->text, "\x1b[?6c");
  EXPECT_EQ(receiver.try_receive()->kind, EventKind::reset_title);
  EXPECT_FALSE(receiver.try_receive());
}

TEST(EventChannel, GrowsWithoutBound) {
  auto [sender, receiver] = make_event_channel();
  // Nothing is read until all 100000 are queued, and each text carries its index, so a lost or
  // reordered event shows at once.
  for (int i = 0; i < 100000; ++i) sender.send({EventKind::bell, std::to_string(i)});
  for (int i = 0; i < 100000; ++i) ASSERT_EQ(receiver.try_receive()->text, std::to_string(i));
  EXPECT_FALSE(receiver.try_receive());
  sender.send({EventKind::bell, ""});
  EXPECT_EQ(receiver.discard_all(), 1u);
  EXPECT_FALSE(receiver.try_receive());
}

TEST(EventChannel, EventsSentAfterTheReceiverIsGoneAreDiscarded) {
  auto [sender, receiver] = make_event_channel();
  EventProxy proxy(std::move(sender));
  // Left unread, so the receiver goes away with an event still queued.
  proxy.send_event({EventKind::bell, ""});
  { EventReceiver gone = std::move(receiver); }
  proxy.send_event({EventKind::title, "nobody listens"});  // must neither block nor fail
  SUCCEED();
}

}  // namespace
}  // namespace velmo::terminal
