#pragma once
// A scripted backend for faults a real shell cannot show on demand: a write
// that stalls part-way, read errors, bytes split exactly where a test wants.

#include "backend/backend.hpp"

#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace velmo::terminal::test_support {

struct FakeScript {
  // Reads in order; an empty queue reads as would-block. A string is the
  // bytes of one read (empty: end of stream), an int an errno.
  std::deque<std::variant<std::string, int>> reads;
  // Bytes a write may still take before it meets would-block; unlimited
  // when negative.
  long long write_room = -1;
  int write_errno = 0;  // when not 0, every write fails with this errno
  std::string written;  // everything the backend took, in order
  int write_calls = 0;
  int read_calls = 0;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> resizes;
  std::string resize_error;  // when not empty, every resize fails with it
  bool destroyed = false;
};

class FakeBackend final : public backend::Backend {
 public:
  explicit FakeBackend(std::shared_ptr<FakeScript> script) : script_(std::move(script)) {}
  ~FakeBackend() override { script_->destroyed = true; }

  backend::IoResult<std::size_t> read(std::span<std::uint8_t> buffer) override {
    ++script_->read_calls;
    if (script_->reads.empty()) return std::unexpected(backend::IoError::from_errno(EAGAIN));
    auto next = std::move(script_->reads.front());
    script_->reads.pop_front();
    if (const int* err = std::get_if<int>(&next)) {
      alive_ = false;
      return std::unexpected(backend::IoError::from_errno(*err));
    }
    std::string& bytes = std::get<std::string>(next);
    if (bytes.size() > buffer.size()) {
      // The rest stays for the next read, as a real descriptor would keep it.
      script_->reads.emplace_front(bytes.substr(buffer.size()));
      bytes.resize(buffer.size());
    }
    if (bytes.empty()) alive_ = false;
    std::memcpy(buffer.data(), bytes.data(), bytes.size());
    return bytes.size();
  }

  backend::IoResult<void> write(std::span<const std::uint8_t> bytes) override {
    ++script_->write_calls;
    if (bytes.empty()) return {};
    if (script_->write_errno != 0) return std::unexpected(backend::IoError::from_errno(script_->write_errno));
    std::size_t taken = bytes.size();
    if (script_->write_room >= 0 && static_cast<long long>(taken) > script_->write_room)
      taken = static_cast<std::size_t>(script_->write_room);
    script_->written.append(reinterpret_cast<const char*>(bytes.data()), taken);
    if (script_->write_room >= 0) script_->write_room -= static_cast<long long>(taken);
    if (taken < bytes.size()) return std::unexpected(backend::IoError::from_errno(EAGAIN, taken));
    return {};
  }

  backend::Result<void> resize(std::uint16_t cols, std::uint16_t rows) override {
    script_->resizes.emplace_back(cols, rows);
    if (!script_->resize_error.empty()) return std::unexpected(script_->resize_error);
    return {};
  }
  backend::Result<void> kill() override {
    alive_ = false;
    return {};
  }
  bool is_alive() const override { return alive_; }

 private:
  std::shared_ptr<FakeScript> script_;
  bool alive_ = true;
};

}  // namespace velmo::terminal::test_support
