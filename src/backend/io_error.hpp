#pragma once
// The failure of a backend read or write. Callers tell exactly one kind
// apart, would-block (EAGAIN); every other kind is a failure.

#include <cstddef>
#include <expected>
#include <string>

namespace velmo::backend {

enum class IoErrorKind {
  would_block,  // EAGAIN / EWOULDBLOCK: nothing to read yet, or no room to write yet
  write_zero,   // a write call accepted no byte: "failed to write whole buffer"
  unexpected_eof,  // the stream ended inside a read of fixed length
  os,           // any other system error; `os_error` holds errno
};

struct IoError {
  IoErrorKind kind = IoErrorKind::os;
  int os_error = 0;
  // For a failed write: how many bytes of the run were accepted before the
  // failure. Lets the session keep the rest instead of losing it.
  std::size_t bytes_written = 0;

  static IoError from_errno(int err, std::size_t written = 0);
  bool would_block() const noexcept { return kind == IoErrorKind::would_block; }
  // "Resource temporarily unavailable (os error 11)", "failed to write whole buffer", ...
  std::string message() const;
};

template <typename T>
using IoResult = std::expected<T, IoError>;

// "{} (os error {})" for a system error number.
std::string os_error_text(int err);

}  // namespace velmo::backend
