#pragma once
// A fixed-capacity least-recently-used map. All storage is taken at
// construction: entries live in a slot array linked into a recency list, and
// an open-addressing index (linear probing, backward-shift deletion) finds
// them, so lookup, insertion and eviction are O(1) and allocate nothing.

#include <cassert>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace velmo::base {

template <typename Key, typename Value, typename Hash = std::hash<Key>>
class LruCache {
 public:
  explicit LruCache(std::size_t capacity) : capacity_(capacity) {
    assert(capacity > 0 && capacity < kNone);
    slots_.reserve(capacity_);
    free_.reserve(capacity_);
    std::size_t buckets = 16;
    while (buckets < capacity_ * 2) buckets *= 2;
    index_.assign(buckets, kNone);
    mask_ = buckets - 1;
  }

  std::size_t capacity() const { return capacity_; }
  std::size_t size() const { return slots_.size() - free_.size(); }

  // On a hit the entry becomes the most recently used one.
  Value* find(const Key& key) {
    const std::uint32_t s = locate(key);
    if (s == kNone) return nullptr;
    touch(s);
    return &slots_[s].value;
  }

  // Looks without changing the recency order.
  const Value* peek(const Key& key) const {
    const std::uint32_t s = locate(key);
    return s == kNone ? nullptr : &slots_[s].value;
  }
  Value* peek(const Key& key) {
    const std::uint32_t s = locate(key);
    return s == kNone ? nullptr : &slots_[s].value;
  }

  // Makes the least recently used entry the most recently used one; for
  // callers that keep their own notion of use and give entries a second
  // chance before eviction.
  void requeue_least_recent() {
    if (tail_ != kNone) touch(tail_);
  }

  bool contains(const Key& key) const { return locate(key) != kNone; }

  // The entry that the next insertion into a full cache would evict.
  const Value* least_recent() const { return tail_ == kNone ? nullptr : &slots_[tail_].value; }

  // Stores `value` under `key` (which must not be present) as the most
  // recently used entry; a full cache first evicts and releases its least
  // recently used entry.
  Value& insert(const Key& key, Value value) {
    Value& slot = recycle(key);
    slot = std::move(value);
    return slot;
  }

  // Like insert, but hands back the evicted entry's value object as it is
  // (or a default-constructed one) for the caller to overwrite, so that
  // storage owned by values can be reused.
  Value& recycle(const Key& key) {
    assert(locate(key) == kNone);
    std::uint32_t s;
    if (size() == capacity_) {
      s = tail_;
      unindex(s);
      unlink(s);
      slots_[s].key = key;
    } else if (!free_.empty()) {
      s = free_.back();
      free_.pop_back();
      slots_[s].key = key;
      slots_[s].value = Value{};
    } else {
      s = static_cast<std::uint32_t>(slots_.size());
      slots_.push_back(Slot{key, Value{}, kNone, kNone});
    }
    push_front(s);
    index(s);
    return slots_[s].value;
  }

  // Removes the entry for `key`, releasing its value; false when absent.
  bool erase(const Key& key) {
    const std::uint32_t s = locate(key);
    if (s == kNone) return false;
    unindex(s);
    unlink(s);
    slots_[s].value = Value{};
    free_.push_back(s);
    return true;
  }

  void clear() {
    for (auto& b : index_) b = kNone;
    slots_.clear();
    free_.clear();
    head_ = tail_ = kNone;
  }

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  struct Slot {
    Key key;
    Value value;
    std::uint32_t prev;  // towards the most recently used
    std::uint32_t next;  // towards the least recently used
  };

  std::size_t home(const Key& key) const { return static_cast<std::size_t>(Hash{}(key)) & mask_; }

  std::uint32_t locate(const Key& key) const {
    for (std::size_t b = home(key);; b = (b + 1) & mask_) {
      const std::uint32_t s = index_[b];
      if (s == kNone) return kNone;
      if (slots_[s].key == key) return s;
    }
  }

  void index(std::uint32_t s) {
    std::size_t b = home(slots_[s].key);
    while (index_[b] != kNone) b = (b + 1) & mask_;
    index_[b] = s;
  }

  // Backward-shift deletion keeps every probe chain unbroken without tombstones.
  void unindex(std::uint32_t s) {
    std::size_t hole = home(slots_[s].key);
    while (index_[hole] != s) hole = (hole + 1) & mask_;
    for (std::size_t b = (hole + 1) & mask_; index_[b] != kNone; b = (b + 1) & mask_) {
      const std::size_t want = home(slots_[index_[b]].key);
      // Move the entry into the hole unless its home lies cyclically in (hole, b].
      const bool stays = hole <= b ? (hole < want && want <= b) : (hole < want || want <= b);
      if (!stays) {
        index_[hole] = index_[b];
        hole = b;
      }
    }
    index_[hole] = kNone;
  }

  void unlink(std::uint32_t s) {
    Slot& n = slots_[s];
    if (n.prev != kNone) slots_[n.prev].next = n.next; else head_ = n.next;
    if (n.next != kNone) slots_[n.next].prev = n.prev; else tail_ = n.prev;
    n.prev = n.next = kNone;
  }

  void push_front(std::uint32_t s) {
    Slot& n = slots_[s];
    n.prev = kNone;
    n.next = head_;
    if (head_ != kNone) slots_[head_].prev = s;
    head_ = s;
    if (tail_ == kNone) tail_ = s;
  }

  void touch(std::uint32_t s) {
    if (head_ == s) return;
    unlink(s);
    push_front(s);
  }

  std::size_t capacity_;
  std::size_t mask_ = 0;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_;
  std::vector<std::uint32_t> index_;
  std::uint32_t head_ = kNone;
  std::uint32_t tail_ = kNone;
};

}  // namespace velmo::base
