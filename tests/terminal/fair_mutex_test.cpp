// The emulator lock: first come, first served; Lockable for std::lock_guard.

#include "terminal/fair_mutex.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace velmo::terminal {
namespace {

// Compares for equality, so a count that has already been passed would spin for good: callers ask
// for a number the queue will reach and stay at.
void wait_until_waiting(FairMutex& mutex, std::uint64_t count) {
  while (mutex.waiting() != count) std::this_thread::yield();
}

// The main thread holds the lock while eight threads queue one at a time, so the order they asked
// in is known before the first of them can get in.
TEST(FairMutex, ThreadsGetTheLockInTheOrderTheyAsked) {
  for (int round = 0; round < 20; ++round) {
    FairMutex mutex;
    std::vector<int> order;
    std::vector<std::thread> threads;
    mutex.lock();
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&mutex, &order, i] {
        std::lock_guard guard(mutex);
        order.push_back(i);
      });
      // Thread 2, say, starts after threads 0 and 1 are counted as waiting; without this step the
      // scheduler would choose the order.
      wait_until_waiting(mutex, static_cast<std::uint64_t>(i) + 1);
    }
    mutex.unlock();
    for (auto& t : threads) t.join();
    ASSERT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7})) << "round " << round;
  }
}

TEST(FairMutex, LockGuardKeepsOthersOut) {
  FairMutex mutex;
  long counter = 0;
  std::atomic<int> inside{0};
  std::atomic<bool> overlap{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 3000; ++i) {
        std::lock_guard guard(mutex);
        // fetch_add returns the count before the add, so anything but 0 means another thread is
        // between lock and unlock.
        if (inside.fetch_add(1) != 0) overlap = true;
        // A plain long: lost updates from overlapping threads would leave it short of 18000.
        ++counter;
        inside.fetch_sub(1);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(overlap);
  EXPECT_EQ(counter, 6 * 3000);
  EXPECT_EQ(mutex.waiting(), 0u);
}

TEST(FairMutex, TryLockTakesOnlyAFreeLock) {
  FairMutex mutex;
  ASSERT_TRUE(mutex.try_lock());
  std::atomic<bool> other_got_it{false};
  std::thread other([&] { other_got_it = mutex.try_lock(); });
  other.join();
  EXPECT_FALSE(other_got_it);
  mutex.unlock();
  EXPECT_TRUE(mutex.try_lock());
  mutex.unlock();
}

TEST(FairMutex, TryLockDoesNotJumpTheQueue) {
  FairMutex mutex;
  mutex.lock();
  std::atomic<bool> holding{false};
  std::atomic<bool> release{false};
  std::thread waiter([&] {
    mutex.lock();
    holding = true;
    while (!release) std::this_thread::yield();
    mutex.unlock();
  });
  wait_until_waiting(mutex, 1);
  // Someone is queued: a try_lock from a third party must not get in first.
  std::atomic<bool> third_got_it{true};
  std::thread third([&] { third_got_it = mutex.try_lock(); });
  third.join();
  EXPECT_FALSE(third_got_it);
  mutex.unlock();
  while (!holding) std::this_thread::yield();
  // The waiter has set holding and keeps the lock until release, so this attempt meets a lock that
  // is surely taken.
  EXPECT_FALSE(mutex.try_lock());
  release = true;
  waiter.join();
  EXPECT_TRUE(mutex.try_lock());
  mutex.unlock();
}

}  // namespace
}  // namespace velmo::terminal
