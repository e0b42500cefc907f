#pragma once
// A list that keeps its storage between frames: clearing keeps the
// elements' memory, and appending is an inline store unless it must grow.

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace velmo::renderer {

template <typename T>
class ScratchList {
 public:
  void clear() { size_ = 0; }
  // Room for `n` elements without growing.
  void reserve(std::size_t n) {
    if (storage_.size() < n) storage_.resize(n);
  }
  std::size_t capacity() const { return storage_.size(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& back() { return storage_[size_ - 1]; }
  T& operator[](std::size_t i) { return storage_[i]; }
  void pop_back() { --size_; }

  void push_back(const T& value) {
    if (size_ == storage_.size()) [[unlikely]] grow();
    storage_[size_++] = value;
  }

  // Appends the elements of `from`, which must not lie in this list.
  void append(std::span<const T> from) {
    while (size_ + from.size() > storage_.size()) grow();
    std::copy(from.begin(), from.end(), storage_.begin() + static_cast<std::ptrdiff_t>(size_));
    size_ += from.size();
  }

  std::span<const T> span() const { return {storage_.data(), size_}; }
  std::span<const T> subspan(std::size_t from, std::size_t to) const { return {storage_.data() + from, to - from}; }

 private:
  [[gnu::noinline]] void grow() { storage_.resize(storage_.empty() ? 64 : storage_.size() * 2); }

  std::vector<T> storage_;
  std::size_t size_ = 0;
};

}  // namespace velmo::renderer
