#pragma once
// A running shell backend and a backend kind.
//
// Read contract (every kind): exactly one non-blocking read of at most the
// buffer's length. n > 0 bytes: returned, `alive` unchanged. 0 bytes (end of
// stream): `alive` cleared, 0 returned. Would-block: that error, `alive`
// unchanged. Any other error: `alive` cleared, the error returned. No retry,
// no waiting; a read after end of stream reads again.
//
// Write contract (every kind): an empty run succeeds without touching the
// descriptor. Otherwise bytes are written until none remain; EINTR is
// retried; a call that accepts nothing fails with `write_zero`; any other
// failure, would-block included, ends the write at once with that error and
// `IoError::bytes_written` telling how much of the run went out. `alive` is
// unchanged by writes.
//
// Destroying a backend runs its kind's teardown and may block.

#include "backend/backend_config.hpp"
#include "backend/io_error.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace velmo::backend {

template <typename T>
using Result = std::expected<T, std::string>;

class Backend {
 public:
  virtual ~Backend() = default;
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  virtual IoResult<std::size_t> read(std::span<std::uint8_t> buffer) = 0;
  virtual IoResult<void> write(std::span<const std::uint8_t> bytes) = 0;
  virtual Result<void> resize(std::uint16_t cols, std::uint16_t rows) = 0;
  virtual Result<void> kill() = 0;
  virtual bool is_alive() const = 0;

 protected:
  Backend() = default;
};

class BackendFactory {
 public:
  virtual ~BackendFactory() = default;

  virtual Result<std::unique_ptr<Backend>> create(const BackendConfig& config) const = 0;
  virtual std::string_view name() const = 0;
  virtual Result<bool> is_available() const = 0;
};

}  // namespace velmo::backend
