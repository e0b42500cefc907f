#pragma once
// Wraps a real backend and records what the session asks of it, so tests can
// see what went to the shell and what came back.

#include "backend/backend.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velmo::terminal::test_support {

struct SpyRecord {
  int read_calls = 0;
  int data_reads = 0;  // reads that gave at least one byte
  std::vector<std::size_t> read_buffer_sizes;
  std::vector<std::string> chunks;  // each read's bytes
  std::string read_bytes;           // everything read, in order
  bool last_read_would_block = false;
  bool saw_end_of_stream = false;
  int write_calls = 0;
  std::string written;  // what the shell was given
  std::vector<std::pair<std::uint16_t, std::uint16_t>> resizes;
  bool destroyed = false;
};

class SpyBackend final : public backend::Backend {
 public:
  SpyBackend(std::unique_ptr<backend::Backend> inner, std::shared_ptr<SpyRecord> record)
      : inner_(std::move(inner)), record_(std::move(record)) {}
  ~SpyBackend() override {
    inner_.reset();  // the real teardown first
    record_->destroyed = true;
  }

  backend::IoResult<std::size_t> read(std::span<std::uint8_t> buffer) override {
    ++record_->read_calls;
    record_->read_buffer_sizes.push_back(buffer.size());
    auto got = inner_->read(buffer);
    record_->last_read_would_block = !got && got.error().would_block();
    if (got && *got == 0) record_->saw_end_of_stream = true;
    if (got && *got > 0) {
      ++record_->data_reads;
      record_->chunks.emplace_back(reinterpret_cast<const char*>(buffer.data()), *got);
      record_->read_bytes += record_->chunks.back();
    }
    return got;
  }

  backend::IoResult<void> write(std::span<const std::uint8_t> bytes) override {
    ++record_->write_calls;
    auto sent = inner_->write(bytes);
    const std::size_t taken = sent ? bytes.size() : std::min(sent.error().bytes_written, bytes.size());
    record_->written.append(reinterpret_cast<const char*>(bytes.data()), taken);
    return sent;
  }

  backend::Result<void> resize(std::uint16_t cols, std::uint16_t rows) override {
    record_->resizes.emplace_back(cols, rows);
    return inner_->resize(cols, rows);
  }
  backend::Result<void> kill() override { return inner_->kill(); }
  bool is_alive() const override { return inner_->is_alive(); }

 private:
  std::unique_ptr<backend::Backend> inner_;
  std::shared_ptr<SpyRecord> record_;
};

}  // namespace velmo::terminal::test_support
