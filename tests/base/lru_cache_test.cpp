/*
 * Runs LruCache through short scripted sequences, then through long random ones beside a simple
 * model. The scripted tests fix what counts as a use: find moves an entry to the front, while peek
 * and contains leave the order alone. Others pin down when a stored value is released or handed on
 * for reuse. The random tests give the same operations to the cache and to a list with a map of
 * iterators, so a disagreement on hits, values or size fails at the step where it shows.
 */
#include "base/lru_cache.hpp"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <random>
#include <unordered_map>

namespace velmo::base {
namespace {

TEST(LruCache, HitReturnsStoredValue) {
  LruCache<int, std::string> cache(4);
  cache.insert(1, "one");
  cache.insert(2, "two");
  ASSERT_NE(cache.find(1), nullptr);
  EXPECT_EQ(*cache.find(1), "one");
  EXPECT_EQ(*cache.find(2), "two");
  EXPECT_EQ(cache.find(3), nullptr);
  EXPECT_EQ(cache.size(), 2u);
}

TEST(LruCache, FullCacheEvictsLeastRecentlyLookedUp) {
  LruCache<int, int> cache(3);
  cache.insert(1, 10);
  cache.insert(2, 20);
  cache.insert(3, 30);
  ASSERT_NE(cache.find(1), nullptr);  // 2 is now the oldest
  cache.insert(4, 40);
  EXPECT_TRUE(cache.contains(1));
  EXPECT_FALSE(cache.contains(2));
  EXPECT_TRUE(cache.contains(3));
  EXPECT_TRUE(cache.contains(4));
  EXPECT_EQ(cache.size(), 3u);
  // The contains calls above must not count as lookups: if they did, 1 would be the oldest by now
  // and 3 would survive.
  cache.insert(5, 50);  // 3 was looked up longest ago
  EXPECT_FALSE(cache.contains(3));
  EXPECT_EQ(*cache.find(4), 40);
}

TEST(LruCache, PeekLeavesOrderAlone) {
  LruCache<int, int> cache(2);
  cache.insert(1, 10);
  cache.insert(2, 20);
  ASSERT_NE(cache.peek(1), nullptr);
  EXPECT_EQ(*cache.least_recent(), 10);
  cache.insert(3, 30);
  EXPECT_FALSE(cache.contains(1));
}

TEST(LruCache, EvictionReleasesTheValue) {
  LruCache<int, std::shared_ptr<int>> cache(2);
  auto first = std::make_shared<int>(1);
  cache.insert(1, first);
  cache.insert(2, std::make_shared<int>(2));
  // One count is the local pointer, the other the cache's copy; after the eviction only the local
  // one may remain.
  EXPECT_EQ(first.use_count(), 2);
  cache.insert(3, std::make_shared<int>(3));
  EXPECT_EQ(first.use_count(), 1);
}

TEST(LruCache, RecycleHandsBackTheEvictedValue) {
  LruCache<int, std::vector<int>> cache(1);
  std::vector<int>& a = cache.recycle(1);
  a.assign(100, 7);
  // Filling the vector first gives it a real buffer; two empty vectors could both report a null
  // pointer and match by accident.
  const int* storage = a.data();
  std::vector<int>& b = cache.recycle(2);
  EXPECT_EQ(b.data(), storage);
  EXPECT_FALSE(cache.contains(1));
  EXPECT_TRUE(cache.contains(2));
}

TEST(LruCache, EraseAndReuseSlots) {
  LruCache<int, std::shared_ptr<int>> cache(3);
  auto v = std::make_shared<int>(5);
  cache.insert(1, v);
  cache.insert(2, nullptr);
  EXPECT_TRUE(cache.erase(1));
  EXPECT_FALSE(cache.erase(1));
  EXPECT_EQ(v.use_count(), 1);
  EXPECT_EQ(cache.size(), 1u);
  // One insert can take the erased slot and the other the place never used, so both fit without
  // evicting 2.
  cache.insert(3, nullptr);
  cache.insert(4, nullptr);
  EXPECT_EQ(cache.size(), 3u);
  cache.insert(5, nullptr);  // evicts 2, the oldest left
  EXPECT_FALSE(cache.contains(2));
  EXPECT_TRUE(cache.contains(3) && cache.contains(4) && cache.contains(5));
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_FALSE(cache.contains(3));
  cache.insert(3, nullptr);
  EXPECT_TRUE(cache.contains(3));
}

TEST(LruCache, CapacityOfOne) {
  LruCache<int, int> cache(1);
  cache.insert(1, 1);
  cache.insert(2, 2);
  EXPECT_FALSE(cache.contains(1));
  EXPECT_EQ(*cache.find(2), 2);
}

// Every key in a handful of buckets, so that probe chains wrap around the
// index and deletion has to shift entries back across the end.
struct CollidingHash {
  // Non-negative keys hash to 13, 18 or 23 only; 7, for example, gives 1 * 5 + 13 = 18.
  std::size_t operator()(int k) const { return static_cast<std::size_t>(k % 3) * 5 + 13; }
};

// Random operations against a plain list-and-map model of the same cache.
template <typename Hash>
void check_against_model(std::size_t capacity, int key_range, int steps, unsigned seed) {
  LruCache<int, int, Hash> cache(capacity);
  std::list<std::pair<int, int>> order;  // most recent first
  // Iterators into a std::list survive splice, so an entry here stays valid while its node moves.
  std::unordered_map<int, std::list<std::pair<int, int>>::iterator> where;
  std::mt19937 rng(seed);
  for (int step = 0; step < steps; ++step) {
    const int key = static_cast<int>(rng() % static_cast<unsigned>(key_range));
    const unsigned op = rng() % 10;
    SCOPED_TRACE(::testing::Message() << "step " << step << " op " << op << " key " << key);
    if (op < 5) {
      int* got = cache.find(key);
      auto it = where.find(key);
      ASSERT_EQ(got != nullptr, it != where.end());
      if (got != nullptr) {
        ASSERT_EQ(*got, it->second->second);
        order.splice(order.begin(), order, it->second);
      }
    } else if (op < 9) {
      // Only absent keys are inserted, so what insert does with a key already present is not
      // covered here.
      if (where.contains(key)) continue;
      if (order.size() == capacity) {
        where.erase(order.back().first);
        order.pop_back();
      }
      // The step number serves as the value, so a stale value from an earlier insert of the same
      // key is noticed.
      order.emplace_front(key, step);
      where[key] = order.begin();
      cache.insert(key, step);
    } else {
      auto it = where.find(key);
      ASSERT_EQ(cache.erase(key), it != where.end());
      if (it != where.end()) {
        order.erase(it->second);
        where.erase(it);
      }
    }
    ASSERT_EQ(cache.size(), order.size());
  }
  // The sizes already match, so finding each model key in the cache proves that both hold the same
  // keys.
  for (const auto& [k, v] : order) {
    ASSERT_NE(cache.peek(k), nullptr) << k;
    EXPECT_EQ(*cache.peek(k), v);
  }
}

TEST(LruCache, MatchesModelUnderRandomOperations) {
  check_against_model<std::hash<int>>(64, 200, 20000, 1);
  check_against_model<std::hash<int>>(4096, 9000, 60000, 2);
}

TEST(LruCache, MatchesModelWithCollidingKeys) {
  check_against_model<CollidingHash>(8, 40, 20000, 3);
  check_against_model<CollidingHash>(33, 100, 20000, 4);
}

}  // namespace
}  // namespace velmo::base
